#pragma once
// Loading the camera module on first use. The module stays loaded for the rest
// of the run: capture threads may still be inside it.
#include <string>

class CameraBackend;

struct CameraModuleLoad {
    CameraBackend* backend = nullptr;  // nullptr when the module could not be loaded
    std::string error;                 // why not, for the window layer's message
};

// The module's file: "station_camera_opencv.so" beside the running executable
// (the build lays it beside both stations).
std::string DefaultCameraModulePath();
// Loads the module at `path` once; later calls give the first call's answer.
// Safe to call from any thread.
CameraModuleLoad LoadCameraModule(const std::string& path = DefaultCameraModulePath());
