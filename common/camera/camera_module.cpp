#include "common/camera/camera_module.h"

#include <QLibrary>
#include <filesystem>
#include <mutex>

#include "common/camera/camera_device.h"
#include "platform/station_folders.h"

std::string DefaultCameraModulePath() {
    return StationHelperPath("station_camera_opencv.so");
}

CameraModuleLoad LoadCameraModule(const std::string& path) {
    // One module per process: its code runs on the capture threads until the
    // end, so it is never unloaded.
    static std::mutex mutex;
    static bool tried = false;
    static CameraModuleLoad result;
    static QLibrary* library = nullptr;  // kept for the whole run
    std::lock_guard lock(mutex);
    if (tried) {
        return result;
    }
    tried = true;
    library = new QLibrary(QString::fromStdString(path));
    if (!library->load()) {
        result.error =
            "The camera module could not be loaded: " + library->errorString().toStdString();
        return result;
    }
    auto entry = reinterpret_cast<CameraBackendEntry>(library->resolve(kCameraBackendEntry));
    if (entry == nullptr) {
        result.error = "The camera module " + path + " has no camera entry.";
        return result;
    }
    result.backend = entry();
    if (result.backend == nullptr) {
        result.error = "The camera module " + path + " gave no cameras.";
    }
    return result;
}
