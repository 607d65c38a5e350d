#include "platform/ui_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

#include "platform/thread_handoff.h"

namespace {

const QEvent::Type kWakeType = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

UiDispatcher::UiDispatcher(std::function<void()> handler) : handler_(std::move(handler)) {}

UiDispatcher::~UiDispatcher() = default;

void UiDispatcher::Notify() {
    // Only the first notification of a burst wakes the owning thread; the
    // wake-up handles all that are counted by the time it runs.
    if (pending_.fetch_add(1) == 0) {
        auto* wake = new QEvent(kWakeType);
        HandOffSent();
        QCoreApplication::postEvent(this, wake);
    }
}

void UiDispatcher::DropPending() {
    pending_.store(0);
}

bool UiDispatcher::TakeOne() {
    int pending = pending_.load();
    while (pending > 0) {
        if (pending_.compare_exchange_weak(pending, pending - 1)) {
            return true;
        }
    }
    return false;
}

bool UiDispatcher::event(QEvent* event) {
    HandOffReceived();
    if (event->type() != kWakeType) {
        return QObject::event(event);
    }
    // One at a time, so that a handler that drops the rest (or runs a nested
    // event loop that handles them) is respected.
    while (TakeOne()) {
        handler_();
    }
    return true;
}
