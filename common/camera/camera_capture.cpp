#include "common/camera/camera_capture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/camera/camera_device.h"

struct CameraCapture::Shared {
    std::mutex mutex;
    std::condition_variable releasedChanged;
    CapturedFrame latest;
    bool released = false;
    std::atomic<bool> stop = false;
};

namespace {

// The capture threads that have not yet released their camera.
struct RunningCaptures {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

RunningCaptures& Running() {
    static auto* running = new RunningCaptures;  // never destroyed: threads may outlive statics
    return *running;
}

// The capture thread: reads until told to stop, then releases the camera.
// It owns the device, so a read blocked in the camera only delays the release,
// and its own reference to the shared state, which outlives the capture object.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the detached thread's own reference
void ReadFrames(std::shared_ptr<CameraCapture::Shared> shared,
                std::unique_ptr<CameraDevice> device) {
    std::uint64_t number = 0;
    while (!shared->stop.load()) {
        QImage image = device->Read();
        std::lock_guard lock(shared->mutex);
        shared->latest = {std::move(image), ++number};
    }
    device.reset();
    {
        std::lock_guard lock(shared->mutex);
        shared->released = true;
        shared->releasedChanged.notify_all();
    }
    RunningCaptures& running = Running();
    std::lock_guard lock(running.mutex);
    --running.count;
    running.ended.notify_all();
}

}  // namespace

CameraCapture::CameraCapture(std::unique_ptr<CameraDevice> device)
    : shared_(std::make_shared<Shared>()) {
    // Detached: a camera that never answers must not hold up the window that
    // lets it go. The thread ends by itself once its read returns.
    {
        std::lock_guard lock(Running().mutex);
        ++Running().count;
    }
    std::thread(ReadFrames, shared_, std::move(device)).detach();
}

CameraCapture::~CameraCapture() {
    shared_->stop.store(true);
}

CapturedFrame CameraCapture::Latest() const {
    std::lock_guard lock(shared_->mutex);  // held only while a frame is handed over
    return shared_->latest;
}

bool CameraCapture::WaitReleased(const std::shared_ptr<Shared>& shared, int timeoutMs) {
    std::unique_lock lock(shared->mutex);
    return shared->releasedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&] { return shared->released; });
}

bool CameraCapture::WaitForAllReleased(int timeoutMs) {
    RunningCaptures& running = Running();
    std::unique_lock lock(running.mutex);
    return running.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return running.count == 0; });
}
