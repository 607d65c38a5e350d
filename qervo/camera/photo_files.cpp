#include "qervo/camera/photo_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>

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

QImage ReadPlaceholderImage() {
    // Read on every preview tick: a missing file is simply nothing to show.
    QImage image(QString::fromStdString(PlaceholderPicturePath()));
    if (image.isNull()) {
        return {};
    }
    return image.convertToFormat(QImage::Format_RGB32);  // as the cameras deliver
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

bool WriteJpegPhoto(const QImage& frame, const std::string& path) {
    // The library's usual default quality for JPEG photos.
    constexpr int kJpegQuality = 95;
    return !frame.isNull() && frame.save(QString::fromStdString(path), "JPG", kJpegQuality);
}

void TakePhoto(PhotoState& state, const QImage& shownFrame, const TestRecord& record, bool sound) {
    SetPhotoPaths(state, record);
    if (state.tempPath.empty()) {
        return;  // the move at the result reports it
    }
    CreateFolderLevels(PhotoFolder(record.id));
    // With no camera the preview shows the placeholder; a photo taken before
    // the first preview tick shows it as well.
    const QImage frame =
        shownFrame.isNull() && state.cameraChoice == 0 ? ReadPlaceholderImage() : shownFrame;
    ::unlink(state.tempPath.c_str());  // an older temporary photo is replaced, never kept
    // A failed write is reported by the move at the result (missing photo).
    WriteJpegPhoto(frame, state.tempPath);
    if (sound) {
        PlayShutterSound();
    }
}

void PlayShutterSound() {
    PlaySoundAsync(ProgramFolder() + "Resources/Shutter");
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
