#pragma once
// The cameras of one measure dialog: both indices opened off the window's
// thread when the dialog starts, the choice rules applied, and every camera
// released when the session ends. No window: the owner shows the camera
// selection dialog when asked to and hands its answer back.
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "common/camera/camera_capture.h"
#include "qervo/settings/program_folder.h"

class CameraSession : public QObject {
    Q_OBJECT
  public:
    // `modulePath`: where the camera module lies (tests give the built one).
    explicit CameraSession(QObject* parent = nullptr, std::string modulePath = {});
    // Releases every camera (those still opening as soon as they answer).
    ~CameraSession() override;

    // Opens camera indices 0 and 1 without waiting for them; the outcome comes
    // as chosen(), or selectionNeeded() when both open. A camera that has not
    // answered after `openTimeoutMs` counts as not open (and is released if it
    // answers later). Call once.
    void Open(int openTimeoutMs = kCameraOpenTimeoutMs);
    static constexpr int kCameraOpenTimeoutMs = 5000;
    // The selection dialog's answer (0, 1 or 2): keeps that camera, releases
    // the other (both for any other answer), then emits chosen().
    void Select(int answer);
    // Releases both cameras now; the choice becomes no camera.
    void Release();

    // 0 no camera (also while the cameras are still opening), 1 index 0, 2 index 1.
    int choice() const { return choice_; }
    bool settled() const { return settled_; }
    // The open camera at index 0 or 1, nullptr when it is not open.
    const CameraCapture* capture(int index) const { return captures_[index].get(); }
    // The chosen camera's latest frame (never waits); null without a camera.
    CapturedFrame LatestFrame() const;

  signals:
    // Both cameras opened: show the selection dialog with capture(0) and capture(1).
    void selectionNeeded();
    // The choice is settled (0, 1 or 2).
    void chosen(int choice);
    // The camera module could not be loaded (the cameras count as not open).
    void moduleFailed(const QString& error);

  private:
    struct OpenJob;
    void Opened(int index, std::shared_ptr<CameraCapture> capture, const std::string& moduleError);
    void Keep(int choice);
    void Decide();

    std::string modulePath_;
    std::shared_ptr<OpenJob> job_;
    std::shared_ptr<CameraCapture> captures_[2];
    int answered_ = 0;  // indices whose open has returned
    int choice_ = 0;
    bool settled_ = false;
    bool asking_ = false;  // the selection dialog is open
    bool moduleErrorShown_ = false;
};

// One preview tick's picture: the chosen camera's latest frame, or the
// placeholder picture of `program` when no camera is in use.
QImage PreviewFrame(const CameraSession* session, const ProgramFolder& program);
