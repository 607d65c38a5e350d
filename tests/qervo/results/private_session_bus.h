#pragma once
// A session bus of the test's own: dbus-daemon --session on a socket in a
// temporary folder, ended with the object.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool IsRunning() const { return !address_.isEmpty(); }
    // Why it is not running.
    QString Error() const { return error_; }
    // The address to put into DBUS_SESSION_BUS_ADDRESS.
    QString Address() const { return address_; }

  private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

// Points this process (and the programs it starts) at a bus for one scope.
class SessionBusScope {
  public:
    explicit SessionBusScope(const QString& address);
    ~SessionBusScope();

  private:
    QByteArray previous_;
    bool hadPrevious_;
};
