#include "qervo/camera/camera_session.h"

#include <QMetaObject>
#include <QTimer>
#include <mutex>
#include <thread>

#include "common/camera/camera_device.h"
#include "common/camera/camera_module.h"
#include "platform/thread_handoff.h"
#include "qervo/camera/camera_choice.h"
#include "qervo/camera/photo_files.h"

// Shared by the session and its opening threads: a thread that returns after
// the session has gone releases its camera itself.
struct CameraSession::OpenJob {
    std::mutex mutex;
    CameraSession* session = nullptr;  // nullptr once the session has gone
};

CameraSession::CameraSession(QObject* parent, std::string modulePath)
    : QObject(parent), modulePath_(std::move(modulePath)), job_(std::make_shared<OpenJob>()) {
    job_->session = this;
}

CameraSession::~CameraSession() {
    std::lock_guard lock(job_->mutex);
    job_->session = nullptr;
}

void CameraSession::Open(int openTimeoutMs) {
    QTimer::singleShot(openTimeoutMs, this, [this] {
        if (!settled_ && answered_ < 2) {
            Decide();  // a device that never answers its open counts as not open
        }
    });
    for (int index = 0; index < 2; ++index) {
        // One thread per index: a device that never answers its open holds up
        // neither the window nor the other camera.
        std::thread([job = job_, index, path = modulePath_] {
            const CameraModuleLoad module =
                path.empty() ? LoadCameraModule() : LoadCameraModule(path);
            std::unique_ptr<CameraDevice> device;
            if (module.backend != nullptr) {
                device = module.backend->Open(index);
            }
            // Whoever drops the last reference releases the camera: the session,
            // or this thread when the dialog has closed meanwhile.
            std::shared_ptr<CameraCapture> capture;
            if (device) {
                capture = std::make_shared<CameraCapture>(std::move(device));
            }
            std::lock_guard lock(job->mutex);
            if (job->session == nullptr) {
                return;
            }
            // Queued to the session's thread; the session cannot go away before
            // the call is queued (it waits for this lock), and a queued call to a
            // destroyed object is dropped with its camera.
            InvokeQueued(job->session,
                         [session = job->session, index, capture, error = module.error] {
                             session->Opened(index, capture, error);
                         });
        }).detach();
    }
}

void CameraSession::Opened(int index, std::shared_ptr<CameraCapture> capture,
                           const std::string& moduleError) {
    if (settled_) {
        return;  // released before this camera answered: it goes with `capture`
    }
    captures_[index] = std::move(capture);
    if (!moduleError.empty() && !moduleErrorShown_) {
        moduleErrorShown_ = true;
        emit moduleFailed(QString::fromStdString(moduleError));
    }
    if (++answered_ == 2) {
        Decide();
    }
}

void CameraSession::Decide() {
    if (settled_ || asking_) {
        return;
    }
    const CameraChoiceRule rule = ChooseCamera(captures_[0] != nullptr, captures_[1] != nullptr);
    if (rule.askOperator) {
        asking_ = true;
        emit selectionNeeded();
        return;
    }
    Keep(rule.choice);
}

void CameraSession::Select(int answer) {
    Keep(ChoiceFromSelection(answer));
}

void CameraSession::Keep(int choice) {
    if (choice != kFirstCamera) {
        captures_[0].reset();
    }
    if (choice != kSecondCamera) {
        captures_[1].reset();
    }
    choice_ = choice;
    settled_ = true;
    emit chosen(choice);
}

void CameraSession::Release() {
    captures_[0].reset();
    captures_[1].reset();
    choice_ = kNoCamera;
    settled_ = true;
}

CapturedFrame CameraSession::LatestFrame() const {
    const CameraCapture* capture = choice_ == kFirstCamera    ? captures_[0].get()
                                   : choice_ == kSecondCamera ? captures_[1].get()
                                                              : nullptr;
    return capture != nullptr ? capture->Latest() : CapturedFrame{};
}

QImage PreviewFrame(const CameraSession* session, const ProgramFolder& program) {
    if (session == nullptr || session->choice() == kNoCamera) {
        return ReadPlaceholderImage(program);
    }
    return session->LatestFrame().image;
}
