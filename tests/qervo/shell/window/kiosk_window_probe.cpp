// The QERVO main window in a process of its own, for the kiosk window test:
// starts the station in the program folder given as its argument, shows the
// main window as the station does, and once the window is on screen prints
// the screen's and the window's rectangles ("screen x y w h", "window x y w h").
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "platform/message_box.h"
#include "qervo/settings/program_folder.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"

namespace {
void PrintRect(const char* what, const QRect& rect) {
    std::printf("%s %d %d %d %d\n", what, rect.x(), rect.y(), rect.width(), rect.height());
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    SetMessageResponder([](const MessageRequest& request) {
        std::printf("message: %s\n", request.text.c_str());
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    });
    QervoStation station{ProgramFolder(argv[1])};
    if (StationStartup(station) != 0) {
        return 3;
    }
    std::unique_ptr<QervoMainWindow> frame = CreateMainFrame(station);
    ShowMainFrame(*frame);
    if (!QTest::qWaitForWindowExposed(frame.get(), 20000)) {
        return 4;
    }
    QTest::qWait(200);  // the X server's answer to the last configure request
    PrintRect("screen", frame->screen()->geometry());
    PrintRect("window", frame->frameGeometry());
    std::fflush(stdout);
    return 0;
}
