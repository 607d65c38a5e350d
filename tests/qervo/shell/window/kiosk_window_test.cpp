// A kiosk session: each station on a bare X server (Xvfb, no window manager).
// The main window must cover the screen, not stay a small window in a corner.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>

#include "tests/support/bare_x_server.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// Longer than the 20 seconds the probe gives its window to appear, so a window that never shows
// ends in the probe's own exit code and not in this timeout.
constexpr int kWaitMs = 30000;

// Finds the first line made of the word and four numbers. Message lines of another shape are
// passed over, and without a match the empty rectangle makes the caller's comparison fail.
QRect RectAfter(const QString& output, const QString& what) {
    for (const QString& line : output.split('\n')) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 5 && parts[0] == what) {
            return {parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt()};
        }
    }
    return {};
}

TEST(KioskWindow, MainWindowsCoverABareXServer) {
    TestApp();
    ScratchFolder scratch;
    BareXServer server(scratch.path());
    if (!server.whyNot().empty()) {
        GTEST_SKIP() << server.whyNot();
    }
    for (const char* probe : {QERVO_KIOSK_WINDOW_PROBE, BREATH_KIOSK_WINDOW_PROBE}) {
        SCOPED_TRACE(probe);
        ScratchFolder program;
        ScratchFolder ports;
        QProcess station;
        QProcessEnvironment environment = server.ClientEnvironment();
        environment.insert("STATION_PORTS", QString::fromStdString(ports.path()));
        station.setProcessEnvironment(environment);
        station.setWorkingDirectory(QString::fromStdString(program.path()));
        // Keeps what Qt or the X client writes to standard error out of the lines that are parsed.
        station.setProcessChannelMode(QProcess::SeparateChannels);
        station.start(probe, {QString::fromStdString(program.path())});
        ASSERT_TRUE(station.waitForFinished(kWaitMs)) << "the station did not show its window";
        const QString output = QString::fromLocal8Bit(station.readAllStandardOutput());
        ASSERT_EQ(station.exitCode(), 0)
            << output.toStdString() << station.readAllStandardError().toStdString();

        const QRect screen = RectAfter(output, "screen");
        const QRect window = RectAfter(output, "window");
        EXPECT_EQ(screen, QRect(0, 0, 1024, 768)) << output.toStdString();
        // Containing is enough: the frame may reach past the screen's edges but may not leave a
        // strip uncovered.
        EXPECT_TRUE(window.contains(screen)) << output.toStdString();
    }
}

}  // namespace
