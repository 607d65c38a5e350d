#pragma once
// Starts a target's write-back while a copy into it goes on: a thread of its
// own flushes the target's file system whenever it is asked to, so the flush
// that must wait for the copy finds little left to write. Its flushes report
// nothing: the flush the copy waits for reports every write-back failure since
// the copy began, on a descriptor of its own.
#include <condition_variable>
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

    // Asks for a flush; one asked for while another runs follows it.
    void Ask();

  private:
    void Loop();

    int target_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool stop_ = false;
    std::thread thread_;
};
