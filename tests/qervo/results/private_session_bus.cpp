/*
 * Starts a dbus-daemon for the tests and redirects the environment to it. The constructor returns
 * once the daemon has printed its address, or with error_ set and the address empty, which is what
 * IsRunning looks at. A SessionBusScope then puts that address into the environment and restores
 * the earlier state when it ends.
 */
#include "tests/qervo/results/private_session_bus.h"

#include <QStandardPaths>

PrivateSessionBus::PrivateSessionBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon is not installed (package dbus-daemon)");
        return;
    }
    daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                            QStringLiteral("--address=unix:path=") + folder_.filePath("bus")});
    // The daemon prints its address on standard output, so waiting for readable data also waits
    // until there is an address to read.
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(10000)) {
        error_ = QStringLiteral("dbus-daemon did not start: %1").arg(daemon_.errorString());
        return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
}

// An unset variable and an empty one both read as an empty array, so whether it was set is kept
// separately.
SessionBusScope::SessionBusScope(const QString& address)
    : previous_(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
      hadPrevious_(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

SessionBusScope::~SessionBusScope() {
    if (hadPrevious_) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous_);
    } else {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}
