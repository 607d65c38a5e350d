#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Checks that an existing file could be opened for writing (as a truncating
// write would need) and gives its permission bits. `exists` is false for a
// missing file.
bool ProbeTarget(const std::string& path, bool& exists, mode_t& mode) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the station.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        exists = false;
        return errno == ENOENT;
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    exists = true;
    mode = info.st_mode & 07777;
    return regular;
}

int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& tempPath) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool WriteChunks(int fd, std::span<const FileChunk> chunks) {
    std::vector<iovec> pieces;
    for (const FileChunk& chunk : chunks) {
        if (chunk.size > 0) {
            pieces.push_back(iovec{const_cast<void*>(chunk.data), chunk.size});
        }
    }
    std::size_t next = 0;
    while (next < pieces.size()) {
        const int batch = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
        const ssize_t written = writev(fd, pieces.data() + next, batch);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // A short write (a limit or a signal) continues where it stopped.
        auto left = static_cast<std::size_t>(written);
        while (left > 0 && next < pieces.size()) {
            iovec& piece = pieces[next];
            if (left >= piece.iov_len) {
                left -= piece.iov_len;
                ++next;
            } else {
                piece.iov_base = static_cast<char*>(piece.iov_base) + left;
                piece.iov_len -= left;
                left = 0;
            }
        }
    }
    return true;
}

bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::span<const FileChunk> chunks,
                         ReplaceMode mode) {
    bool exists = false;
    mode_t permissions = 0666;  // a new file: as a plain create would make it
    if (!ProbeTarget(path, exists, permissions)) {
        return false;
    }
    if (!exists && mode == ReplaceMode::ExistingOnly) {
        return false;
    }
    std::string tempPath;
    const int fd = CreateTemporaryBeside(path, permissions, tempPath);
    if (fd < 0) {
        return false;
    }
    bool ok =
        (!exists || fchmod(fd, permissions) == 0) && WriteChunks(fd, chunks) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tempPath.c_str(), path.c_str()) != 0) {
        unlink(tempPath.c_str());
        return false;
    }
    // The rename itself is only durable once the folder is flushed.
    return SyncFolder(FolderOf(path));
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return ok;
}

std::string KeepDamagedCopy(const std::string& path) {
    std::string damaged;
    if (!ReadWholeFile(path, damaged)) {
        return "";
    }
    for (int copy = 1; copy <= 1000; ++copy) {
        const std::string candidate =
            path + ".damaged" + (copy == 1 ? std::string() : "-" + std::to_string(copy));
        std::string older;
        if (ReadWholeFile(candidate, older)) {
            if (older == damaged) {
                return candidate;
            }
            continue;
        }
        if (access(candidate.c_str(), F_OK) == 0) {
            continue;  // there, but unreadable: never overwrite it
        }
        const FileChunk chunk{damaged.data(), damaged.size()};
        return ReplaceFileContents(candidate, {&chunk, 1}, ReplaceMode::CreateOrReplace) ? candidate
                                                                                         : "";
    }
    return "";
}
