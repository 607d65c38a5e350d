/*
 * A worker thread sleeps until a flag guarded by the mutex is set, then calls syncfs with the
 * mutex released, so Ask() need not wait for the disk.
 */
#include "qervo/backup/early_flush.h"

#include <fcntl.h>
#include <unistd.h>

EarlyFlush::EarlyFlush(const std::string& target)
    : target_(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Without an open folder no thread starts, and Ask() merely sets a flag.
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
    if (target_ >= 0) {
        close(target_);
    }
}

void EarlyFlush::Ask() {
    {
        std::lock_guard lock(mutex_);
        asked_ = true;
    }
    wake_.notify_one();
}

void EarlyFlush::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ || stop_; });
        if (stop_) {
            return;
        }
        // Cleared before syncfs, so an Ask() during the flush causes another; three such asks
        // cause just one.
        asked_ = false;
        lock.unlock();
        (void)syncfs(target_);
        lock.lock();
    }
}
