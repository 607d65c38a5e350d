// The camera module: cameras by device index through OpenCV's V4L2 back end,
// or the stand-ins of STATION_CAMERAS through the same capture calls.
// Built as a shared module that the station loads when a camera is first needed.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>

#include "common/camera/camera_device.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A stand-in's source: a video file, or the first picture of an image
// sequence (the capture takes the numbering from its name).
struct StandInSource {
    std::string path;
    int apiPreference = cv::CAP_FFMPEG;
};

// Entry `index` of the STATION_CAMERAS folder: a video file (or a link to
// one), or a folder of numbered pictures. Empty path when there is none.
StandInSource StandInFor(const fs::path& folder, int index) {
    std::error_code error;
    const fs::path entry = folder / std::to_string(index);
    if (fs::is_directory(entry, error)) {
        std::string first;
        for (const fs::directory_entry& file : fs::directory_iterator(entry, error)) {
            const std::string name = file.path().string();
            if (file.is_regular_file(error) && (first.empty() || name < first)) {
                first = name;
            }
        }
        return {first, cv::CAP_IMAGES};
    }
    if (fs::exists(entry, error)) {
        return {entry.string(), cv::CAP_FFMPEG};
    }
    return {};
}

// The frame as 32-bit pixels, the format the preview draws fastest: the
// conversion runs here, on the capture thread, not on the window's.
QImage ToImage(const cv::Mat& frame) {
    if (frame.empty()) {
        return {};
    }
    QImage image(frame.cols, frame.rows, QImage::Format_RGB32);
    cv::Mat pixels(image.height(), image.width(), CV_8UC4, image.bits(),
                   static_cast<std::size_t>(image.bytesPerLine()));
    switch (frame.channels()) {
        case 1:
            cv::cvtColor(frame, pixels, cv::COLOR_GRAY2BGRA);
            break;
        case 4:
            frame.copyTo(pixels);
            break;
        default:
            cv::cvtColor(frame, pixels, cv::COLOR_BGR2BGRA);
            break;
    }
    return image;
}

class OpenCvCamera : public CameraDevice {
  public:
    explicit OpenCvCamera(std::unique_ptr<cv::VideoCapture> capture)
        : capture_(std::move(capture)) {}
    ~OpenCvCamera() override { capture_->release(); }
    QImage Read() override {
        cv::Mat frame;
        *capture_ >> frame;
        return ToImage(frame);
    }

  protected:
    std::unique_ptr<cv::VideoCapture> capture_;
};

// A recorded clip standing in for a camera: delivered at its own frame rate,
// and from the start again after its last frame, as a camera never runs out.
class StandInCamera : public OpenCvCamera {
  public:
    explicit StandInCamera(std::unique_ptr<cv::VideoCapture> capture)
        : OpenCvCamera(std::move(capture)) {
        const double fps = capture_->get(cv::CAP_PROP_FPS);
        period_ = std::chrono::microseconds(
            static_cast<long>(1e6 / (fps > 0.5 && fps < 240.0 ? fps : 25.0)));
        next_ = Clock::now();
    }
    QImage Read() override {
        std::this_thread::sleep_until(next_);
        next_ = std::max(next_ + period_, Clock::now() - period_);
        cv::Mat frame;
        if (!capture_->read(frame)) {
            capture_->set(cv::CAP_PROP_POS_FRAMES, 0);
            capture_->read(frame);
        }
        return ToImage(frame);
    }

  private:
    std::chrono::microseconds period_{};
    Clock::time_point next_;
};

class OpenCvBackend : public CameraBackend {
  public:
    std::unique_ptr<CameraDevice> Open(int index) override {
        try {
            if (const char* folder = std::getenv("STATION_CAMERAS"); folder && *folder) {
                return OpenStandIn(StandInFor(folder, index));
            }
            auto capture = std::make_unique<cv::VideoCapture>(index, cv::CAP_V4L2);
            if (!capture->isOpened()) {
                return nullptr;
            }
            return std::make_unique<OpenCvCamera>(std::move(capture));
        } catch (const cv::Exception&) {
            return nullptr;
        }
    }

  private:
    static std::unique_ptr<CameraDevice> OpenStandIn(const StandInSource& source) {
        if (source.path.empty()) {
            return nullptr;
        }
        auto capture = std::make_unique<cv::VideoCapture>(source.path, source.apiPreference);
        if (!capture->isOpened()) {
            return nullptr;
        }
        return std::make_unique<StandInCamera>(std::move(capture));
    }
};

}  // namespace

// The module's one entry, found by name (kCameraBackendEntry) when it is loaded.
extern "C" __attribute__((visibility("default"))) CameraBackend* StationCameraBackend();

CameraBackend* StationCameraBackend() {
    static OpenCvBackend backend;
    return &backend;
}
