#pragma once
// The Breath station's camera (CVFWImageProcessor): the
// first camera that opens, index 0 and then 1, through the camera module that
// is loaded when a camera is first needed. It is opened off the window's
// thread and read on a thread of its own; the preview and the still both take
// the latest frame and never wait for the camera. No window: the measure
// dialog opens and releases it and tells the operator when the module fails.
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "common/camera/camera_capture.h"

class BreathCamera : public QObject {
    Q_OBJECT
  public:
    // `modulePath`: where the camera module lies; empty for the one beside
    // the program.
    explicit BreathCamera(QObject* parent = nullptr, std::string modulePath = {});
    // Releases the camera (one still opening as soon as it answers).
    ~BreathCamera() override;

    // Starts opening the camera without waiting for it; opened() tells the
    // outcome. Does nothing while a camera is open or opening.
    void Open();
    // Lets the camera go now; a camera still opening is released when it
    // answers. The camera module stays loaded.
    void Release();

    bool inUse() const { return capture_ != nullptr; }
    bool opening() const { return job_ != nullptr; }
    // The latest frame; null without a camera or before its first frame.
    QImage LatestFrame() const;
    // The camera being read, nullptr without one (tests wait for its release).
    const CameraCapture* capture() const { return capture_.get(); }

  signals:
    // The open has answered: `found` when a camera is now in use.
    void opened(bool found);
    // The camera module could not be loaded; emitted once for the camera's life.
    void moduleFailed(const QString& error);

  private:
    struct OpenJob;
    void Opened(std::shared_ptr<CameraCapture> capture, const std::string& moduleError);

    std::string modulePath_;
    std::shared_ptr<OpenJob> job_;  // the open under way, if any
    std::shared_ptr<CameraCapture> capture_;
    bool moduleErrorShown_ = false;
};

// The operator's message when the camera module cannot be loaded.
std::string BreathCameraModuleFailureText(const QString& error);
