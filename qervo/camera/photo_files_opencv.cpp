// The measure dialog's frames as OpenCV images: goes once the dialog shows
// the QImage frames of the camera module's interface.
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "platform/sound.h"
#include "qervo/camera/photo_files.h"
#include "qervo/shell/station_config.h"

cv::Mat ReadPlaceholderPicture() {
    // Read on every preview tick: a missing file is simply nothing to show.
    const std::string path = PlaceholderPicturePath();
    if (::access(path.c_str(), R_OK) != 0) {
        return {};
    }
    try {
        return cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return {};
    }
}

void TakePhoto(PhotoState& state, const TestRecord& record, bool sound) {
    SetPhotoPaths(state, record);
    if (state.tempPath.empty()) {
        return;  // the move at the result reports it
    }
    CreateFolderLevels(PhotoFolder(record.id));

    // With no camera the preview shows the placeholder; a photo taken before
    // the first preview tick shows it as well.
    if (state.cameraChoice == 0 && state.frameImage.empty()) {
        state.frameImage = ReadPlaceholderPicture();
    }
    ::unlink(state.tempPath.c_str());  // an older temporary photo is replaced, never kept
    if (!state.frameImage.empty()) {
        try {
            cv::imwrite(state.tempPath, state.frameImage);
        } catch (const cv::Exception&) {
            // The move at the result reports the missing photo.
        }
    }
    if (sound) {
        PlayShutterSound();
    }
}
