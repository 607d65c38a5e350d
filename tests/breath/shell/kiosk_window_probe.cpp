// The Breath main window in a process of its own, for the kiosk window test:
// runs the station in the current folder as its program does, and once the
// main window is on screen prints the screen's and the window's rectangles
// ("screen x y w h", "window x y w h") and ends.
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "breath/shell/application.h"
#include "platform/message_box.h"

namespace {
void PrintRect(const char* what, const QRect& rect) {
    std::printf("%s %d %d %d %d\n", what, rect.x(), rect.y(), rect.width(), rect.height());
}

QMainWindow* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget)) {
            return window;
        }
    }
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    SetMessageResponder([](const MessageRequest& request) {
        std::printf("message: %s\n", request.text.c_str());
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    });
    int shown = 4;
    const int code = RunBreathStation(argc, argv, [&shown] {
        QMainWindow* frame = MainWindow();
        if (frame != nullptr && QTest::qWaitForWindowExposed(frame, 20000)) {
            QTest::qWait(200);  // the X server's answer to the last configure request
            PrintRect("screen", frame->screen()->geometry());
            PrintRect("window", frame->frameGeometry());
            std::fflush(stdout);
            shown = 0;
        }
        QApplication::exit(0);
    });
    return code != 0 ? code : shown;
}
