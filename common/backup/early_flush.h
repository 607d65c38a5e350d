#pragma once
// Starts a target's write-back while a copy into it goes on: a thread of its
// own flushes the target's file system whenever it is asked to, so the flush
// that must wait for the copy finds little left to write, and the copy can wait
// for the disk when it runs too far ahead of it. Its flushes report nothing:
// the flush the copy waits for reports every write-back failure since the copy
// began, on a descriptor of its own.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class EarlyFlush {
  public:
    // `target` is any folder of the file system to flush.
    explicit EarlyFlush(const std::string& target);
    EarlyFlush(const EarlyFlush&) = delete;
    EarlyFlush& operator=(const EarlyFlush&) = delete;
    // Waits for a flush under way.
    ~EarlyFlush();

    // Asks for a flush of the first `written` bytes of the copy (all it has
    // written so far); one asked for while another runs follows it.
    void Ask(std::uint64_t written);
    // How many of the copy's first bytes a finished flush took to the disk.
    std::uint64_t Flushed();
    // Asks for a flush and waits until the first `written` bytes are flushed.
    // Returns at once when no flush can run.
    void WaitUntilFlushed(std::uint64_t written);

  private:
    void Loop();

    int target_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushedMore_;
    std::uint64_t asked_ = 0;
    std::uint64_t flushed_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
