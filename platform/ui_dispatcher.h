#pragma once
// Hands notifications from a worker thread to the user-interface thread, whose
// event loop runs the handler.
//
// Notifications are counted rather than queued as one event each: a worker
// that completes many in a burst costs one posted event and no memory, yet the
// handler still runs once per notification, in the user-interface thread's
// event loop and interleaved with its other events.
#include <QObject>

#include <atomic>
#include <functional>

class UiDispatcher : public QObject {
  public:
    // Lives on the thread that creates it; `handler` runs there, once per notification.
    explicit UiDispatcher(std::function<void()> handler);
    ~UiDispatcher() override;

    // Any thread: one more notification. Never blocks and never waits for the handler.
    void Notify();
    // Owning thread: forgets the notifications not handled yet (also from inside the handler).
    void DropPending();
    // Notifications counted and not handled yet.
    int Pending() const { return pending_.load(); }

  protected:
    bool event(QEvent* event) override;

  private:
    bool TakeOne();

    std::function<void()> handler_;
    std::atomic<int> pending_{0};
};
