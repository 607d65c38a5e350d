#pragma once
// Photo files of the tests: one folder per subject under Photo, a temporary
// photo written when the analyzer starts analyzing, and its move to the final
// name when the result arrives. Folders and files beneath the program folder
// are made and opened without following symbolic links, so a link planted
// under Photo never carries a photo out of the program folder.
#include <QImage>
#include <string>

#include "qervo/camera/photo_paths.h"
#include "qervo/settings/program_folder.h"
#include "qervo/store/stored_test.h"
#include "qervo/subjects/photo_folder_name.h"  // PhotoFileName

// The picture shown at "BRE" and the paths of the current test's photo.
struct PhotoState {
    int cameraChoice = 0;    // 0 no camera, 1 camera index 0, 2 camera index 1
    QImage frameImage;       // the picture the preview showed last (camera frame or placeholder)
    std::string folderName;  // the photo folder's name under Photo (PhotoFolderName)
    std::string finalPath;
    std::string tempPath;
};

inline constexpr char kTempPhotoName[] = "temp_photo.jpg";

// The program folder + "Resources/no_image.bmp", shown while no camera is in use.
std::string PlaceholderPicturePath(const ProgramFolder& program);
// The placeholder picture; a null image when it is missing.
QImage ReadPlaceholderImage(const ProgramFolder& program);

struct PhotoFolderOpen {
    int fd = -1;        // the subject's photo folder, open; -1 on failure
    std::string error;  // why not, naming the folder
};
// Opens <program folder>/Photo/<folderName>, creating the levels that are
// missing (existing ones are left alone). A level that is a symbolic link is
// refused, never followed. The caller closes `fd`.
PhotoFolderOpen OpenPhotoFolder(const ProgramFolder& program, const std::string& folderName);

// Fills the folder name and the final and temporary photo paths of `record`
// (ID and test time set). Every ID gets paths.
void SetPhotoPaths(const ProgramFolder& program, PhotoState& state, const TestRecord& record);

// Writes state.frameImage (as the camera delivered it, or the placeholder) as
// the temporary photo of `record` (whose ID and test time are set) and
// remembers the paths. With no camera and no picture shown yet, the
// placeholder is written. Failures are silent: the later move reports the
// missing file. The shutter sound is the caller's.
void TakePhoto(const ProgramFolder& program, PhotoState& state, const TestRecord& record);
// The same for `shownFrame` (the picture the preview shows).
void TakePhoto(const ProgramFolder& program, PhotoState& state, const QImage& shownFrame,
               const TestRecord& record);
// Writes `frame` as a JPEG file at `path`; false when it is null or cannot be written.
bool WriteJpegPhoto(const QImage& frame, const std::string& path);

struct PhotoMoveResult {
    bool moved = false;
    std::string error;  // names the temporary photo and the cause
};
// Moves the temporary photo to its final name; an existing final file is never replaced.
PhotoMoveResult MovePhoto(const ProgramFolder& program, const PhotoState& state);
// The file-error text for a failed move of `from` to `to` with errno `error`.
std::string PhotoMoveErrorText(const std::string& from, const std::string& to, int error);
