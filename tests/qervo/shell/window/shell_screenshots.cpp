// Writes pictures of the main window in both toolbar looks and of the settings
// dialog, drawn on the offscreen platform, into the folder given as argument.
//   QT_QPA_PLATFORM=offscreen shell_screenshots docs/shell
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "qervo/settings/station_config.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/setting_dialog.h"
#include "qervo/station/station_context.h"

// Both arguments are required: with fewer, it prints the usage and returns 2 before Qt starts or
// any picture is written.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <program folder with Resources/>\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QervoStation station{ProgramFolder(QDir(argv[2]).absolutePath().toStdString())};
    station.settings() = StationConfig{0, 0, 1, 0, 1, 0, 0.07f, 0.15f, 5, 2};
    const QString out = QDir(argv[1]).absolutePath() + "/";

    std::unique_ptr<QervoMainWindow> frame = CreateMainFrame(station);
    frame->resize(1280, 800);
    frame->show();
    static_cast<void>(QTest::qWaitForWindowExposed(frame.get()));
    // Runs the event loop briefly so that pending layout and paint events are handled before the
    // grab.
    QTest::qWait(100);
    frame->grab().save(out + "main_window_disconnected.png");

    // Switches only the look, so the connected picture needs no analyzer.
    frame->ShowConnectedLook();
    QTest::qWait(100);
    frame->grab().save(out + "main_window_connected.png");
    frame->ShowDisconnectedLook();

    StationConfig copy{};
    // The dialog lives on the stack but has the frame as its parent. Being declared after the
    // frame, it is destroyed first and removes itself from the parent; in the reverse order the
    // frame would delete a stack object.
    SettingDialog dialog(station.settings(), false, copy, frame.get());
    dialog.show();
    static_cast<void>(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(100);
    dialog.grab().save(out + "setting_dialog.png");
    return 0;
}
