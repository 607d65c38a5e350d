#pragma once
// The cameras as the station sees them, without the capture library: the
// library lives in a module of its own (station_camera_opencv) that is loaded
// when a camera is first needed, so a station that never opens a camera never
// loads it.
#include <QImage>
#include <memory>

// One opened camera. Frames come as 32-bit pictures (QImage::Format_RGB32)
// in the camera's own size.
class CameraDevice {
  public:
    virtual ~CameraDevice() = default;  // releases the camera
    // Grabs and decodes the next frame, blocking as long as the camera takes;
    // a null image when no frame could be read.
    virtual QImage Read() = 0;
};

// What the module offers: cameras by device index (0 and 1).
class CameraBackend {
  public:
    virtual ~CameraBackend() = default;
    // The camera at `index`, or nullptr when it cannot be opened. May block
    // while the device (or its stand-in) answers.
    virtual std::unique_ptr<CameraDevice> Open(int index) = 0;
};

// The module's one exported function, looked up by this name.
inline constexpr char kCameraBackendEntry[] = "StationCameraBackend";
using CameraBackendEntry = CameraBackend* (*)();
