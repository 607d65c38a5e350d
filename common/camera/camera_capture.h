#pragma once
// One open camera read on a thread of its own, which keeps only the latest
// frame. Whoever shows the picture takes that frame and never waits for the
// camera, so a camera that delivers slowly or stalls never holds up a window.
#include <QImage>
#include <cstdint>
#include <memory>

class CameraDevice;

struct CapturedFrame {
    QImage image;              // null when the last read failed, or before the first frame
    std::uint64_t number = 0;  // counts the reads; 0 before the first one returned
};

class CameraCapture {
  public:
    // Starts reading `device` at once.
    explicit CameraCapture(std::unique_ptr<CameraDevice> device);
    // Asks the thread to stop; the camera is released as soon as a read in
    // progress returns. Never waits for that read.
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // The latest frame; never waits for the camera.
    CapturedFrame Latest() const;

    // Tests: waits up to `timeoutMs` until the camera has been released, once
    // the capture has been asked to stop. Shared with the thread, so it may
    // outlive the capture.
    struct Shared;
    std::shared_ptr<Shared> shared() const { return shared_; }
    static bool WaitReleased(const std::shared_ptr<Shared>& shared, int timeoutMs);

    // The end of the process: waits up to `timeoutMs` until every capture that
    // has been asked to stop has released its camera. The camera library tears
    // itself down when the process ends, under a thread still reading.
    static bool WaitForAllReleased(int timeoutMs);

  private:
    std::shared_ptr<Shared> shared_;
};
