#include "qervo/shell/application.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "common/camera/camera_capture.h"
#include "common/controls/start_sequence.h"
#include "platform/message_box.h"
#include "platform/program_exit.h"
#include "platform/sound.h"
#include "platform/station_folders.h"
#include "platform/window_placement.h"
#include "qervo/settings/station_log.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"

namespace {

// Tells the log (at debug level) where the main window lies on its screen,
// whenever that changes: how a site sees that a kiosk session shows the
// station over the whole screen.
class WindowPlacementLog : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show) {
            const auto* window = static_cast<QWidget*>(watched);
            const QRect frame = window->frameGeometry();
            const QRect screen =
                window->screen() != nullptr ? window->screen()->geometry() : QRect();
            qCDebug(lcQervoStart, "Main window %d,%d %dx%d on a screen of %d,%d %dx%d", frame.x(),
                    frame.y(), frame.width(), frame.height(), screen.x(), screen.y(),
                    screen.width(), screen.height());
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<QervoMainWindow> CreateMainFrame(QervoStation& station) {
    auto frame = std::make_unique<QervoMainWindow>(station);
    frame->view().OnInitialUpdate();
    return frame;
}

void ShowMainFrame(QervoMainWindow& frame) {
    frame.setAcceptDrops(true);
    frame.installEventFilter(new WindowPlacementLog(&frame));
    ShowCoveringTheScreen(frame);
    frame.update();
}

int RunQervoStation(int argc, char** argv, std::function<void()> onIdle) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QERVO");
    QervoStation station(ProgramFolder(
        StartStationFolders(kQervoIdentity, QApplication::arguments(), lcQervoStart())));
    station.SetSoundPlayer(PlaySoundAsync);
    std::unique_ptr<QervoMainWindow> frame;
    // The start's messages come before the main window, each answered in
    // turn; their boxes closing must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    StartupReport report = PrepareStation(station);
    TellInTurn(nullptr, std::move(report.messages),
               [&station, &frame, &app, code = report.code, onIdle = std::move(onIdle)]() mutable {
                   if (code != 0) {
                       ExitProgram(-1);
                   }
                   frame = CreateMainFrame(station);
                   ShowMainFrame(*frame);
                   QApplication::setQuitOnLastWindowClosed(true);
                   if (onIdle) {
                       QTimer::singleShot(0, &app, std::move(onIdle));
                   }
               });
    const int code = app.exec();
    frame.reset();
    // Bounded: a camera stalled in a read does not hold the end up.
    CameraCapture::WaitForAllReleased(2000);
    return code;
}
