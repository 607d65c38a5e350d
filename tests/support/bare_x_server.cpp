/*
 * Starts Xvfb through a shell, learns its display number from a file and gives Qt programs an
 * environment that points to it. The constructor returns once the number is read, the process has
 * ended or the wait runs out; a failure is kept as text in why_, not thrown.
 */
#include "tests/support/bare_x_server.h"

#include <QStandardPaths>
#include <QTest>
#include <fstream>

namespace {
constexpr int kWaitMs = 30000;
}

BareXServer::BareXServer(const std::string& folder, QSize screen)
    : numberFile_(folder + "display") {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        why_ = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The shell opens the number file as descriptor 3, then exec turns it into Xvfb, so
    // terminate() and kill() reach the server itself.
    process_.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("exec \"$0\" -displayfd 3 -screen 0 \"$2\" "
                                   "-nolisten tcp 3>\"$1\""),
                    xvfb, QString::fromStdString(numberFile_), size});
    // The wait also succeeds when the process ends early, so an empty display_ is what tells that
    // case apart.
    if (!process_.waitForStarted(kWaitMs) ||
        !QTest::qWaitFor([&] { return ReadNumber() || process_.state() == QProcess::NotRunning; },
                         kWaitMs) ||
        display_.empty()) {
        why_ = "Xvfb did not start";
    }
}

BareXServer::~BareXServer() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool BareXServer::ReadNumber() {
    std::ifstream in(numberFile_);
    int number = -1;
    // A file still missing or empty counts as "not yet"; 7 becomes ":7".
    if (in >> number && number >= 0) {
        display_ = ":" + std::to_string(number);
        return true;
    }
    return false;
}

QProcessEnvironment BareXServer::ClientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display_));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}
