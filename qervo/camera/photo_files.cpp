#include "qervo/camera/photo_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "platform/sound.h"
#include "qervo/shell/station_config.h"
#include "qervo/store/record_texts.h"

namespace {

std::string BoundedText(const char* text, std::size_t width) {
    return std::string(text, strnlen(text, width));
}

}  // namespace

std::string PhotoFolder(const char* id) {
    return ProgramFolder() + "Photo/" + BoundedText(id, sizeof(TestRecord::id)) + "/";
}

bool IsPhotoFolderName(const char* id) {
    const std::string name = BoundedText(id, sizeof(TestRecord::id));
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string PlaceholderPicturePath() {
    return ProgramFolder() + "Resources/no_image.bmp";
}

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

void CreateFolderLevels(const std::string& folder) {
    // Every prefix ending at a '/' after the program folder, then the full path.
    for (std::size_t slash = folder.find('/', ProgramFolder().size()); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0777);
    }
    ::mkdir(folder.c_str(), 0777);
}

void SetPhotoPaths(PhotoState& state, const TestRecord& record) {
    if (!IsPhotoFolderName(record.id)) {
        state.finalPath.clear();
        state.tempPath.clear();
        return;
    }
    const std::string id = BoundedText(record.id, sizeof(record.id));
    const std::string folder = PhotoFolder(record.id);
    state.finalPath = folder + PhotoName(id.c_str(), static_cast<std::time_t>(record.testTime));
    state.tempPath = folder + "temp_photo.jpg";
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
        PlaySoundAsync(ProgramFolder() + "Resources/Shutter");
    }
}

std::string PhotoMoveErrorText(const std::string& from, const std::string& to, int error) {
    switch (error) {
        case ENOENT:
            return from + " was not found.";
        case EEXIST:
            return from + " could not be moved: " + to + " already exists.";
        case EACCES:
        case EPERM:
            return from + " could not be accessed.";
        default:
            return "An error occurred while moving " + from + ": " + std::strerror(error) + ".";
    }
}

PhotoMoveResult MovePhoto(const PhotoState& state) {
    if (state.tempPath.empty()) {
        return {false, "No photo file could be named for this subject's ID."};
    }
    if (::renameat2(AT_FDCWD, state.tempPath.c_str(), AT_FDCWD, state.finalPath.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return {true, {}};
    }
    return {false, PhotoMoveErrorText(state.tempPath, state.finalPath, errno)};
}
