#include "breath/shell/application.h"

#include <QApplication>
#include <QTimer>

#include "breath/card/card_service.h"
#include "breath/shell/breath_station.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/shell/station_dialogs.h"
#include "common/camera/camera_capture.h"
#include "platform/station_folders.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcBreathStart, "breath.start", QtInfoMsg)

const StationIdentity kBreathIdentity{"breath", "breath-station", "Breath station", true};

}  // namespace
#include "platform/window_placement.h"

int RunBreathStation(int argc, char** argv, std::function<void()> onIdle) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Breath");
    int code = 0;
    {
        const StationFolders folders =
            StartStationFolders(kBreathIdentity, QApplication::arguments(), lcBreathStart());
        BreathStation station(folders.station, folders.resources);
        LoadStationConfig(station);
        CBreathFrame frame(station);
        new BreathStationDialogs(frame.view(), station);
        if (station.config.settings.useCardSystem != 0) {
            frame.view().SetCardService(MakeStationCardService(station.baseFolder()));
        }
        frame.view().OnInitialUpdate();
        frame.setAcceptDrops(true);
        ShowCoveringTheScreen(frame);
        frame.update();
        if (onIdle) {
            QTimer::singleShot(0, &app, std::move(onIdle));
        }
        code = app.exec();
    }
    // The camera's reader threads end after the camera is let go; bounded, so
    // a camera stalled in a read does not hold the end up.
    CameraCapture::WaitForAllReleased(2000);
    return code;
}
