#pragma once
// Photo files of the tests: one folder per subject under Photo, a temporary
// photo written when the analyzer starts analyzing, and its move to the final
// name when the result arrives.
#include <QImage>
#include <opencv2/core/mat.hpp>  // PhotoState::frameImage, until the measure dialog shows QImage frames
#include <string>

#include "qervo/store/test_record.h"

// The camera's latest picture and the paths of the current test's photo.
struct PhotoState {
    int cameraChoice = 0;  // 0 no camera, 1 camera index 0, 2 camera index 1
    cv::Mat frameImage;    // 8-bit blue-green-red, as delivered or as read
    std::string finalPath;
    std::string tempPath;
};

// ProgramFolder + "Photo/" + id + "/".
std::string PhotoFolder(const char* id);
// False for IDs that would lead a photo path out of its folder under Photo
// ("/" inside, "." or ".."): such a subject gets no photo files.
bool IsPhotoFolderName(const char* id);
// ProgramFolder + "Resources/no_image.bmp", shown while no camera is in use.
std::string PlaceholderPicturePath();
// The placeholder picture read in colour; empty when it is missing.
cv::Mat ReadPlaceholderPicture();
// The same without the capture library: a null image when it is missing.
QImage ReadPlaceholderImage();
// Creates every level of `folder` in turn; levels that exist are left alone.
void CreateFolderLevels(const std::string& folder);

// Fills the final and temporary photo paths of `record` (ID and test time set);
// leaves them empty when its ID cannot name a photo folder.
void SetPhotoPaths(PhotoState& state, const TestRecord& record);

// Writes the latest picture as the temporary photo of `record` (whose ID and
// test time are set) and remembers the final and temporary paths. With no
// camera in use the picture is the placeholder. Failures are silent: the later
// move reports the missing file. Plays the shutter sound when `sound` is set.
void TakePhoto(PhotoState& state, const TestRecord& record, bool sound);
// The same for the picture the preview shows (`shownFrame`, as the camera
// delivered it, or the placeholder); needs no capture library.
void TakePhoto(PhotoState& state, const QImage& shownFrame, const TestRecord& record, bool sound);
// Starts the shutter sound (Resources/Shutter) and returns at once.
void PlayShutterSound();
// Writes `frame` as a JPEG file at `path`; false when it is null or cannot be written.
bool WriteJpegPhoto(const QImage& frame, const std::string& path);

struct PhotoMoveResult {
    bool moved = false;
    std::string error;  // names the temporary photo and the cause
};
// Moves the temporary photo to its final name; an existing final file is never replaced.
PhotoMoveResult MovePhoto(const PhotoState& state);
// The file-error text for a failed move of `from` to `to` with errno `error`.
std::string PhotoMoveErrorText(const std::string& from, const std::string& to, int error);
