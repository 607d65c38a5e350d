#pragma once
// Commands between windows: a command id posted to a window, or sent to it at once.
// A command posted to an object that is destroyed before it is handled is
// dropped by Qt together with the object, so it never reaches a dead window.
#include <QEvent>
#include <QObject>

class CommandEvent : public QEvent {
  public:
    static const QEvent::Type kType;
    explicit CommandEvent(int commandId) : QEvent(kType), commandId_(commandId) {}
    int commandId() const { return commandId_; }

  private:
    int commandId_;
};

// Posts command `commandId` to `target`; it is handled later on the target's thread.
void PostCommand(QObject* target, int commandId);
// Delivers command `commandId` to `target` at once (the caller is on its thread).
void SendCommand(QObject* target, int commandId);
