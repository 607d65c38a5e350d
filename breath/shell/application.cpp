#include "breath/shell/application.h"

#include <QApplication>
#include <QTimer>

#include "breath/shell/breath_station.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "platform/resources.h"

int RunBreathStation(int argc, char** argv, std::function<void()> onIdle) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Breath");
    SetResourceStation("breath");
    BreathStation station(CurrentFolder(), BreathResourceFolder());
    LoadStationConfig(station);
    CBreathFrame frame(station);
    frame.view().OnInitialUpdate();
    frame.setAcceptDrops(true);
    frame.showMaximized();
    frame.update();
    if (onIdle) {
        QTimer::singleShot(0, &app, std::move(onIdle));
    }
    return app.exec();
}
