#include "qervo/shell/application.h"

#include <QApplication>

#include "platform/program_exit.h"
#include "platform/resources.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/startup.h"
#include "qervo/shell/station_context.h"

std::unique_ptr<CMainFrame> CreateMainFrame(QervoStation& station) {
    auto frame = std::make_unique<CMainFrame>(station);
    frame->view().OnInitialUpdate();
    return frame;
}

void ShowMainFrame(CMainFrame& frame) {
    frame.setAcceptDrops(true);
    frame.showMaximized();
    frame.update();
}

int RunQervoStation(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QERVO");
    SetResourceStation("qervo");
    QervoStation station;
    if (StationStartup(station) != 0) {
        ExitProgram(-1);
    }
    std::unique_ptr<CMainFrame> frame = CreateMainFrame(station);
    ShowMainFrame(*frame);
    return app.exec();
}
