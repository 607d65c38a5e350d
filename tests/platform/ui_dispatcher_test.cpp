/*
 * Checks that notifications sent from a worker or the owner's thread run the handler on the thread
 * that owns the dispatcher, once for each, while that thread handles events. Pending notifications
 * can also be dropped from inside the handler.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>

#include "platform/ui_dispatcher.h"
#include "tests/support/qt_app.h"

namespace {

// Gives up after ten seconds, so a lost notification fails the test and doesn't hang it.
bool HandleEventsUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

TEST(UiDispatcher, RunsOncePerNotificationOnItsOwnThread) {
    TestApp();
    int handled = 0;
    bool onOwnThread = true;
    QThread* const owner = QThread::currentThread();
    UiDispatcher dispatcher([&] {
        ++handled;
        onOwnThread = onOwnThread && QThread::currentThread() == owner;
    });
    std::thread worker([&] {
        for (int i = 0; i < 10000; ++i) {
            dispatcher.Notify();
        }
    });
    EXPECT_TRUE(HandleEventsUntil([&] { return handled == 10000; }));
    worker.join();
    // One more round after the count is reached would bring out a surplus call.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 10000);
    EXPECT_TRUE(onOwnThread);
}

TEST(UiDispatcher, HandlerCanDropTheRest) {
    TestApp();
    int handled = 0;
    // The handler needs the dispatcher before it exists, so the pointer is filled in before the
    // first Notify.
    UiDispatcher* self = nullptr;
    UiDispatcher dispatcher([&] {
        ++handled;
        self->DropPending();
    });
    self = &dispatcher;
    for (int i = 0; i < 5; ++i) {
        dispatcher.Notify();
    }
    EXPECT_EQ(dispatcher.Pending(), 5);
    QCoreApplication::processEvents();
    // The first call drops the other four.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(dispatcher.Pending(), 0);
}

}  // namespace
