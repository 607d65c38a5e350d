#include "breath/measure/breath_camera.h"

#include <QMetaObject>
#include <mutex>
#include <thread>

#include "common/camera/camera_device.h"
#include "common/camera/camera_module.h"
#include "platform/thread_handoff.h"

namespace {

// The station takes the first camera that opens, as it took the first
// capture driver that answered.
constexpr int kCameraIndices[] = {0, 1};

std::unique_ptr<CameraDevice> OpenFirstCamera(CameraBackend& backend) {
    for (int index : kCameraIndices) {
        if (std::unique_ptr<CameraDevice> device = backend.Open(index)) {
            return device;
        }
    }
    return nullptr;
}

}  // namespace

// Shared by the camera and its opening thread: a thread that answers after the
// camera was released (or has gone) lets its camera go itself.
struct BreathCamera::OpenJob {
    std::mutex mutex;
    BreathCamera* owner = nullptr;  // nullptr once the open no longer matters
};

BreathCamera::BreathCamera(QObject* parent, std::string modulePath)
    : QObject(parent), modulePath_(std::move(modulePath)) {}

BreathCamera::~BreathCamera() {
    Release();
}

void BreathCamera::Open() {
    if (inUse() || opening()) {
        return;
    }
    job_ = std::make_shared<OpenJob>();
    job_->owner = this;
    // Loading the module and opening a device may each take a while: neither
    // happens on the window's thread.
    std::thread([job = job_, path = modulePath_] {
        const CameraModuleLoad module = path.empty() ? LoadCameraModule() : LoadCameraModule(path);
        std::shared_ptr<CameraCapture> capture;
        if (module.backend != nullptr) {
            if (std::unique_ptr<CameraDevice> device = OpenFirstCamera(*module.backend)) {
                capture = std::make_shared<CameraCapture>(std::move(device));
            }
        }
        std::lock_guard lock(job->mutex);
        if (job->owner == nullptr) {
            return;  // released meanwhile: `capture` goes with this thread
        }
        // The owner cannot go before the call is queued (its release waits for
        // this lock); a queued call to a destroyed object is dropped.
        InvokeQueued(job->owner, [camera = job->owner, job, capture, error = module.error] {
            if (camera->job_ == job) {
                camera->Opened(capture, error);
            }
        });
    }).detach();
}

void BreathCamera::Opened(std::shared_ptr<CameraCapture> capture, const std::string& moduleError) {
    job_.reset();
    capture_ = std::move(capture);
    if (!moduleError.empty() && !moduleErrorShown_) {
        moduleErrorShown_ = true;
        emit moduleFailed(QString::fromStdString(moduleError));
    }
    emit opened(capture_ != nullptr);
}

void BreathCamera::Release() {
    if (job_ != nullptr) {
        std::lock_guard lock(job_->mutex);
        job_->owner = nullptr;
    }
    job_.reset();
    capture_.reset();  // the capture thread lets the camera go after its read
}

QImage BreathCamera::LatestFrame() const {
    return capture_ != nullptr ? capture_->Latest().image : QImage();
}

std::string BreathCameraModuleFailureText(const QString& error) {
    return error.toStdString() + "\r\nThe camera is not used: no photos are taken.";
}
