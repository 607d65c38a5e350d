#pragma once
// Starts a conversation's server program as a child of the station and reaps
// it when it ends, so an ended server never stays behind as a zombie (also
// where the station is the session's first process or a subreaper, as in a
// kiosk, and orphans come back to it). A server still running when the
// station ends is left running: it serves the document the operator has open.
#include <sys/types.h>
#include <QObject>
#include <QString>
#include <QStringList>

class ServerProcesses : public QObject {
    Q_OBJECT
  public:
    explicit ServerProcesses(QObject* parent = nullptr);
    ~ServerProcesses() override;

    // Starts `program` with `arguments` (no shell), its input and output on
    // /dev/null. The process id, or -1 when it could not be started.
    pid_t Start(const QString& program, const QStringList& arguments);
    // Servers started and not yet ended.
    int running() const { return running_; }

  signals:
    void Ended(pid_t pid);

  private:
    void Watch(pid_t pid);
    void Reap(pid_t pid);

    int running_ = 0;
};
