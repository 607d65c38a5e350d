// A kiosk session: the station on a bare X server (Xvfb, no window manager).
// The main window must cover the screen, not stay a small window in a corner.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>
#include <fstream>
#include <sstream>

#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kWaitMs = 30000;

// An X server of the test's own on a free display: Xvfb picks the number and
// writes it to a file, so no display of the machine is taken or guessed.
class BareXServer {
  public:
    explicit BareXServer(const std::string& folder) : numberFile_(folder + "display") {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            why_ = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("exec \"$0\" -displayfd 3 -screen 0 1024x768x24 "
                                       "-nolisten tcp 3>\"$1\""),
                        xvfb, QString::fromStdString(numberFile_)});
        if (!process_.waitForStarted(kWaitMs) ||
            !QTest::qWaitFor(
                [&] { return ReadNumber() || process_.state() == QProcess::NotRunning; },
                kWaitMs) ||
            display_.empty()) {
            why_ = "Xvfb did not start";
        }
    }
    ~BareXServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const std::string& display() const { return display_; }
    const std::string& whyNot() const { return why_; }

  private:
    bool ReadNumber() {
        std::ifstream in(numberFile_);
        int number = -1;
        if (in >> number && number >= 0) {
            display_ = ":" + std::to_string(number);
            return true;
        }
        return false;
    }

    std::string numberFile_;
    QProcess process_;
    std::string display_;
    std::string why_;
};

QRect RectAfter(const QString& output, const QString& what) {
    for (const QString& line : output.split('\n')) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 5 && parts[0] == what) {
            return {parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt()};
        }
    }
    return {};
}

TEST(KioskWindow, MainWindowCoversABareXServer) {
    TestApp();
    ScratchFolder scratch;
    ScratchFolder program;
    ScratchFolder ports;
    BareXServer server(scratch.path());
    if (!server.whyNot().empty()) {
        GTEST_SKIP() << server.whyNot();
    }

    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(server.display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("STATION_PORTS", QString::fromStdString(ports.path()));
    environment.remove("WAYLAND_DISPLAY");
    station.setProcessEnvironment(environment);
    station.setProcessChannelMode(QProcess::SeparateChannels);
    station.start(KIOSK_WINDOW_PROBE, {QString::fromStdString(program.path())});
    ASSERT_TRUE(station.waitForFinished(kWaitMs)) << "the station did not show its window";
    const QString output = QString::fromLocal8Bit(station.readAllStandardOutput());
    ASSERT_EQ(station.exitCode(), 0)
        << output.toStdString() << station.readAllStandardError().toStdString();

    const QRect screen = RectAfter(output, "screen");
    const QRect window = RectAfter(output, "window");
    EXPECT_EQ(screen, QRect(0, 0, 1024, 768)) << output.toStdString();
    EXPECT_TRUE(window.contains(screen)) << output.toStdString();
}

}  // namespace
