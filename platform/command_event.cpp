/*
 * Delivers command ids as Qt events, queued or at once; a null target is ignored.
 */
#include "platform/command_event.h"

#include <QCoreApplication>

const QEvent::Type CommandEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

void PostCommand(QObject* target, int commandId) {
    if (target != nullptr) {
        // The event queue takes ownership and deletes the event after delivery.
        QCoreApplication::postEvent(target, new CommandEvent(commandId));
    }
}

void SendCommand(QObject* target, int commandId) {
    if (target != nullptr) {
        // sendEvent takes no ownership, so the stack will do.
        CommandEvent event(commandId);
        QCoreApplication::sendEvent(target, &event);
    }
}
