#include "qervo/camera/photo_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/io_outcome.h"
#include "qervo/settings/station_config.h"
#include "qervo/store/record_texts.h"
#include "qervo/subjects/photo_folder_name.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A file descriptor closed when it goes out of scope.
class OwnedFd {
  public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Opens (creating when missing) folder `name` beneath `parent`; a symbolic
// link there is refused (ELOOP or ENOTDIR), never followed. -1 with `failure`
// set when it cannot be opened.
int OpenOrMakeFolderAt(int parent, const char* name, IoOutcome& failure) {
    if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
        failure = IoOutcome::FailedNow();
        return -1;
    }
    const int fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0) {
        failure = IoOutcome::FailedNow();
    }
    return fd;
}

std::string FolderErrorText(const std::string& folder, int error) {
    if (error == ELOOP || error == ENOTDIR) {
        return folder + " is a symbolic link or not a folder: photos are not written through it.";
    }
    return folder + " could not be opened: " + std::strerror(error) + ".";
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Writes `bytes` as file `name` in `folder`, replacing an older file of that
// name; a symbolic link of that name is refused.
bool WriteFileAt(int folder, const char* name, const QByteArray& bytes) {
    ::unlinkat(folder, name, 0);  // an older file (or a planted link) is replaced, never followed
    OwnedFd file(
        ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file.get(), data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ::unlinkat(folder, name, 0);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

QByteArray JpegBytes(const QImage& frame) {
    // The library's usual default quality for JPEG photos.
    constexpr int kJpegQuality = 95;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (frame.isNull() || !frame.save(&buffer, "JPG", kJpegQuality)) {
        return {};
    }
    return bytes;
}

}  // namespace

std::string PlaceholderPicturePath(const ProgramFolder& program) {
    return program.Resource("no_image.bmp");
}

QImage ReadPlaceholderImage(const ProgramFolder& program) {
    // Read on every preview tick: a missing file is simply nothing to show.
    QImage image(QString::fromStdString(PlaceholderPicturePath(program)));
    if (image.isNull()) {
        return {};
    }
    return image.convertToFormat(QImage::Format_RGB32);  // as the cameras deliver
}

PhotoFolderOpen OpenPhotoFolder(const ProgramFolder& program, const std::string& folderName) {
    // The program folder itself is the station's own; below it nothing is followed.
    const int programFolder = ::open(program.path().c_str(), kFolderFlags & ~O_NOFOLLOW);
    if (programFolder < 0) {
        return {-1, FolderErrorText(program.path(), IoOutcome::FailedNow().errorNumber)};
    }
    OwnedFd programFd(programFolder);
    IoOutcome failure;
    OwnedFd photo(OpenOrMakeFolderAt(programFd.get(), "Photo", failure));
    if (photo.get() < 0) {
        return {-1, FolderErrorText(program.Under("Photo"), failure.errorNumber)};
    }
    OwnedFd subject(OpenOrMakeFolderAt(photo.get(), folderName.c_str(), failure));
    if (subject.get() < 0) {
        return {-1, FolderErrorText(program.Under("Photo/") + folderName, failure.errorNumber)};
    }
    return {subject.release(), {}};
}

void SetPhotoPaths(const ProgramFolder& program, PhotoState& state, const TestRecord& record) {
    state.folderName = PhotoFolderName(record.id, sizeof(record.id));
    const std::string folder = PhotoFolder(program, record.id);
    state.finalPath = folder + PhotoFileName(record);
    state.tempPath = folder + kTempPhotoName;
}

bool WriteJpegPhoto(const QImage& frame, const std::string& path) {
    const QByteArray bytes = JpegBytes(frame);
    if (bytes.isEmpty()) {
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    OwnedFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folderFd.get() >= 0 && WriteFileAt(folderFd.get(), BaseName(path).c_str(), bytes);
}

void TakePhoto(const ProgramFolder& program, PhotoState& state, const TestRecord& record) {
    SetPhotoPaths(program, state, record);
    // With no camera the preview shows the placeholder; a photo taken before
    // the first preview tick shows it as well.
    const QImage frame = state.frameImage.isNull() && state.cameraChoice == 0
                             ? ReadPlaceholderImage(program)
                             : state.frameImage;
    const PhotoFolderOpen folder = OpenPhotoFolder(program, state.folderName);
    if (folder.fd >= 0) {
        OwnedFd owned(folder.fd);
        // A failed write is reported by the move at the result (missing photo).
        const QByteArray bytes = JpegBytes(frame);
        if (bytes.isEmpty() || !WriteFileAt(owned.get(), kTempPhotoName, bytes)) {
            ::unlinkat(owned.get(), kTempPhotoName, 0);  // no older photo stands in for this one
        }
    }
}

void TakePhoto(const ProgramFolder& program, PhotoState& state, const QImage& shownFrame,
               const TestRecord& record) {
    state.frameImage = shownFrame;
    TakePhoto(program, state, record);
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

PhotoMoveResult MovePhoto(const ProgramFolder& program, const PhotoState& state) {
    if (state.folderName.empty()) {
        // Paths set by hand: no folder to open beneath Photo.
        if (::renameat2(AT_FDCWD, state.tempPath.c_str(), AT_FDCWD, state.finalPath.c_str(),
                        RENAME_NOREPLACE) == 0) {
            return {true, {}};
        }
        return {false, PhotoMoveErrorText(state.tempPath, state.finalPath, errno)};
    }
    const PhotoFolderOpen folder = OpenPhotoFolder(program, state.folderName);
    if (folder.fd < 0) {
        return {false, folder.error};
    }
    OwnedFd owned(folder.fd);
    // A rename never follows a link in its last component.
    if (::renameat2(owned.get(), BaseName(state.tempPath).c_str(), owned.get(),
                    BaseName(state.finalPath).c_str(), RENAME_NOREPLACE) == 0) {
        return {true, {}};
    }
    return {false, PhotoMoveErrorText(state.tempPath, state.finalPath, errno)};
}
