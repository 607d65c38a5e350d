/*
 * Runs syncfs on a thread of its own, steered by two byte counts under one mutex: Ask raises
 * asked_, Loop flushes and lifts flushed_ to match, and WaitUntilFlushed sleeps until flushed_ is
 * high enough.
 */
#include "common/backup/early_flush.h"

#include <fcntl.h>
#include <unistd.h>

EarlyFlush::EarlyFlush(const std::string& target)
    : target_(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (target_ >= 0) {
        thread_ = std::thread([this] { Loop(); });
    }
}

EarlyFlush::~EarlyFlush() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed only after the join, since a flush under way still uses the descriptor.
    if (target_ >= 0) {
        close(target_);
    }
}

void EarlyFlush::Ask(std::uint64_t written) {
    {
        std::lock_guard lock(mutex_);
        if (written <= asked_) {
            return;
        }
        asked_ = written;
    }
    wake_.notify_one();
}

std::uint64_t EarlyFlush::Flushed() {
    std::lock_guard lock(mutex_);
    return flushed_;
}

void EarlyFlush::WaitUntilFlushed(std::uint64_t written) {
    if (!thread_.joinable()) {
        return;
    }
    Ask(written);
    std::unique_lock lock(mutex_);
    flushedMore_.wait(lock, [this, written] { return flushed_ >= written; });
}

void EarlyFlush::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ > flushed_ || stop_; });
        if (stop_) {
            return;
        }
        // Taken before the unlock: if 150 is asked for while 100 is being flushed, flushed_
        // becomes 100 and the loop goes round again.
        const std::uint64_t flushing = asked_;
        lock.unlock();
        // A failed flush counts as done: the copy's own flush reports it.
        (void)syncfs(target_);
        lock.lock();
        flushed_ = flushing;
        flushedMore_.notify_all();
    }
}
