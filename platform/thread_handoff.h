#pragma once
// An event posted to another thread is handled after everything its sender
// did before posting it. Qt's queue keeps that promise under a lock
// ThreadSanitizer cannot see, as Qt is not built with it; in the
// ThreadSanitizer build these calls tell it so, and everywhere else they are
// nothing. (The closure of a queued call, which Qt itself allocates inside
// QMetaObject::invokeMethod after HandOffSent, is covered by
// tools/sanitizer/tsan.supp.)
#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(STATION_THREAD_SANITIZED)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace thread_handoff {
// Stands for Qt's queue locks: only its address is used, nothing is stored.
inline char queueLock;
}  // namespace thread_handoff
#endif

// On the sending thread, just before handing work to Qt's event queue.
inline void HandOffSent() {
#if defined(STATION_THREAD_SANITIZED)
    __tsan_release(&thread_handoff::queueLock);
#endif
}

// On the receiving thread, before anything handed over is read (the event
// itself included).
inline void HandOffReceived() {
#if defined(STATION_THREAD_SANITIZED)
    __tsan_acquire(&thread_handoff::queueLock);
#endif
}

// Runs `work` on `receiver`'s thread through its event queue, after all this
// thread did before the call; dropped when the receiver is gone by then.
template <typename Work>
void InvokeQueued(QObject* receiver, Work work) {
    HandOffSent();
    QMetaObject::invokeMethod(
        receiver,
        [work = std::move(work)]() mutable {
            HandOffReceived();
            work();
        },
        Qt::QueuedConnection);
}
