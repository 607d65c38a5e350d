#include "qervo/shell/application.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "common/camera/camera_capture.h"
#include "platform/program_exit.h"
#include "platform/resources.h"
#include "platform/window_placement.h"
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
    ShowCoveringTheScreen(frame);
    frame.update();
}

int RunQervoStation(int argc, char** argv, std::function<void()> onIdle) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QERVO");
    SetResourceStation("qervo");
    QervoStation station;
    if (StationStartup(station) != 0) {
        ExitProgram(-1);
    }
    std::unique_ptr<CMainFrame> frame = CreateMainFrame(station);
    ShowMainFrame(*frame);
    if (onIdle) {
        QTimer::singleShot(0, &app, std::move(onIdle));
    }
    const int code = app.exec();
    frame.reset();
    // Bounded: a camera stalled in a read does not hold the end up.
    CameraCapture::WaitForAllReleased(2000);
    return code;
}
