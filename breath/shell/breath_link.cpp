/*
 * Wraps the serial module's global port as a Qt object: opening registers this object as the
 * port's target, and received lines come back to it as command events, which it turns into
 * signals.
 */
#include "breath/shell/breath_link.h"

#include <cstring>

#include "common/serial/comm_port.h"
#include "platform/command_event.h"

BreathLink::BreathLink(QObject* parent) : QObject(parent) {}

BreathLink::~BreathLink() {
    if (IsOpen() && CommTarget() == this) {
        CommClose();
    }
}

int BreathLink::Open(int portIndex, int speedIndex) {
    return CommOpen(portIndex, this, speedIndex, kBreathComm);
}

int BreathLink::Close() {
    return CommClose();
}

int BreathLink::Write(const char* text) {
    return CommWrite(text);
}

bool BreathLink::IsOpen() const {
    return CommIsOpen() && CommTarget() == this;
}

bool BreathLink::event(QEvent* event) {
    if (event->type() != CommandEvent::kType) {
        return QObject::event(event);
    }
    // Other command events are swallowed: they return true without reaching QObject.
    if (static_cast<CommandEvent*>(event)->commandId() == kBreathReceiveOkCommand) {
        char frame[256] = {};
        if (CommTakeFrame(frame) > 0) {
            // The zeroed buffer and the limit of 255 bound the length, and QByteArray copies the
            // bytes out of the stack buffer.
            emit frameReceived(QByteArray(frame, static_cast<qsizetype>(strnlen(frame, 255))));
        }
    }
    return true;
}
