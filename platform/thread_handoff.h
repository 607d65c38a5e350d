#pragma once
// Work handed from one thread to another through Qt's event queue (a posted
// event, a queued call) runs after everything its sender did before handing
// it over. Qt's queue keeps that promise under a lock ThreadSanitizer cannot
// see, as Qt is not built with it; in the ThreadSanitizer build these calls
// tell it so, and everywhere else they are nothing.
#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(STATION_THREAD_SANITIZED)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

// On the sending thread, just before the hand-over through `channel`.
inline void HandOffSent([[maybe_unused]] const void* channel) {
#if defined(STATION_THREAD_SANITIZED)
    __tsan_release(const_cast<void*>(channel));
#endif
}

// On the receiving thread, first thing when the handed work runs.
inline void HandOffReceived([[maybe_unused]] const void* channel) {
#if defined(STATION_THREAD_SANITIZED)
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

// Runs `work` on `receiver`'s thread through its event queue, after all this
// thread did before the call; dropped when the receiver is gone by then.
template <typename Work>
void InvokeQueued(QObject* receiver, Work work) {
    HandOffSent(receiver);
    QMetaObject::invokeMethod(
        receiver,
        [receiver, work = std::move(work)]() mutable {
            HandOffReceived(receiver);
            work();
        },
        Qt::QueuedConnection);
}
