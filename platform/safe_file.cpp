#include "platform/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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
// write would need) and gives its permission bits and owner. `exists` is false
// for a missing file.
IoOutcome ProbeTarget(const std::string& path, bool& exists, struct stat& found) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the station.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        exists = false;
        return errno == ENOENT ? IoOutcome::Done() : IoOutcome::FailedNow();
    }
    IoOutcome probe;
    if (fstat(fd, &found) != 0) {
        probe = IoOutcome::FailedNow();
    } else if (!S_ISREG(found.st_mode)) {
        probe = IoOutcome::Failed(S_ISDIR(found.st_mode) ? EISDIR : EINVAL);
    }
    close(fd);
    exists = true;
    return probe;
}

constexpr char kTemporaryMarker[] = ".tmp-";

std::string TemporaryName(const std::string& path, unsigned serial) {
    return path + kTemporaryMarker + std::to_string(getpid()) + "-" + std::to_string(serial);
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<name>.tmp-<digits>-<digits>" with a name before the marker.
bool IsTemporaryName(const std::string& name) {
    const auto marker = name.rfind(kTemporaryMarker);
    if (marker == std::string::npos || marker == 0) {
        return false;
    }
    const std::string tail = name.substr(marker + std::strlen(kTemporaryMarker));
    const auto dash = tail.find('-');
    return dash != std::string::npos && AllDigits(tail.substr(0, dash)) &&
           AllDigits(tail.substr(dash + 1));
}

// The moment this process started, from the kernel's boot time and the
// process's start in clock ticks after it; 0 when it cannot be told.
double ProcessStartSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold blanks: the fields are counted after its ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            startTicks = std::stoull(field);
            break;
        }
    }
    std::ifstream system("/proc/stat");
    unsigned long long bootSeconds = 0;
    for (std::string key; system >> key;) {
        if (key == "btime") {
            system >> bootSeconds;
            break;
        }
    }
    if (startTicks == 0 || bootSeconds == 0) {
        return 0;
    }
    return static_cast<double>(bootSeconds) +
           static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The temporary file's descriptor, or -1 with `failure` set.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& tempPath,
                          IoOutcome& failure) {
    // Threads of one process (a backup beside the window) may make temporaries
    // at the same time: each takes a number of its own.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = TemporaryName(path, counter.fetch_add(1, std::memory_order_relaxed));
        const int fd =
            open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            failure = IoOutcome::FailedNow();
            return -1;
        }
    }
    failure = IoOutcome::Failed(EEXIST);
    return -1;
}

IoOutcome WriteChunks(int fd, std::span<const FileChunk> chunks) {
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
            return written < 0 ? IoOutcome::FailedNow() : IoOutcome::Failed(EIO);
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
    return IoOutcome::Done();
}

IoOutcome SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return IoOutcome::FailedNow();
    }
    const IoOutcome synced = fsync(fd) == 0 ? IoOutcome::Done() : IoOutcome::FailedNow();
    close(fd);
    return synced;
}

// The flushed content of the new file, its mode and owner already set: the
// first failure of the writes, the flush and the close.
IoOutcome FillTemporary(int fd, std::span<const FileChunk> chunks, bool exists,
                        mode_t permissions) {
    IoOutcome filled;
    if (exists && fchmod(fd, permissions) != 0) {
        filled = IoOutcome::FailedNow();
    }
    if (filled.ok()) {
        filled = WriteChunks(fd, chunks);
    }
    if (filled.ok() && fsync(fd) != 0) {
        filled = IoOutcome::FailedNow();
    }
    if (close(fd) != 0 && filled.ok()) {
        filled = IoOutcome::FailedNow();
    }
    return filled;
}

}  // namespace

IoOutcome ReplaceFileContents(const std::string& path, std::span<const FileChunk> chunks,
                              ReplaceMode mode) {
    const std::string target = WriteTargetOf(path);
    bool exists = false;
    struct stat existing {};
    if (const IoOutcome probe = ProbeTarget(target, exists, existing); !probe.ok()) {
        return probe;
    }
    if (!exists && mode == ReplaceMode::ExistingOnly) {
        return IoOutcome::Failed(ENOENT);
    }
    // A new file: as a plain create would make it.
    const mode_t permissions = exists ? existing.st_mode & 07777 : 0666;
    std::string tempPath;
    IoOutcome created;
    const int fd = CreateTemporaryBeside(target, permissions, tempPath, created);
    if (fd < 0) {
        return created;
    }
    if (exists && fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Only a privileged process may give a file away: the new one stays ours.
    }
    // After the owner: a change of owner clears the set-id bits.
    IoOutcome written = FillTemporary(fd, chunks, exists, permissions);
    if (written.ok() && rename(tempPath.c_str(), target.c_str()) != 0) {
        written = IoOutcome::FailedNow();
    }
    if (!written.ok()) {
        unlink(tempPath.c_str());
        return written;
    }
    // The rename itself is only durable once the folder is flushed.
    return SyncFolder(FolderOf(target));
}

double ProcessStartTime() {
    return ProcessStartSeconds();
}

int RemoveLeftoverTemporaries(const std::string& folder) {
    const double started = ProcessStartSeconds();
    if (started <= 0) {
        return 0;  // without the start time no file can be told old enough
    }
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) {
        return 0;
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name)) {
            continue;
        }
        const std::string path = prefix + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;  // links and folders of that name are not ours
        }
        const double modified = static_cast<double>(info.st_mtim.tv_sec) +
                                1e-9 * static_cast<double>(info.st_mtim.tv_nsec);
        if (modified < started && unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    closedir(entries);
    return removed;
}

std::string PlainFileCause(const PlainFileRead& read, std::size_t maxBytes) {
    switch (read.error) {
        case PlainFileError::None:
            return {};
        case PlainFileError::NotAFile:
            return "is not a plain file (a folder, a pipe or a device)";
        case PlainFileError::TooLarge:
            return "is larger than the " + std::to_string(maxBytes) + " bytes its format can hold";
        case PlainFileError::Missing:
        case PlainFileError::Unreadable:
            break;
    }
    return std::string("cannot be read: ") + std::strerror(read.errorNumber);
}

int OpenPlainFile(const std::string& path, PlainFileRead& outcome) {
    outcome = {};
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        outcome.errorNumber = errno;
        outcome.error = errno == ENOENT ? PlainFileError::Missing : PlainFileError::Unreadable;
        if (errno == ENXIO || errno == ENODEV) {
            outcome.error = PlainFileError::NotAFile;  // a socket or a device without a driver
        }
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        outcome.errorNumber = errno;
        outcome.error = PlainFileError::Unreadable;
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        outcome.error = PlainFileError::NotAFile;
        close(fd);
        return -1;
    }
    return fd;
}

PlainFileRead ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    PlainFileRead outcome;
    const int fd = OpenPlainFile(path, outcome);
    if (fd < 0) {
        return outcome;
    }
    bytes.clear();
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
            close(fd);
            outcome.error = PlainFileError::TooLarge;
            return outcome;
        }
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    // The size is checked again while reading: a file may grow, and some
    // (those of /proc) tell no size at all.
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            outcome.error = PlainFileError::Unreadable;
            outcome.errorNumber = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        if (static_cast<std::size_t>(got) > maxBytes - std::min(maxBytes, bytes.size())) {
            outcome.error = PlainFileError::TooLarge;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return outcome;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    return ReadPlainFile(path, maxBytes, bytes).ok();
}

std::string WriteTargetOf(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;  // a dangling link is replaced like a missing file
    }
    std::string target = resolved;
    free(resolved);
    struct stat file {};
    return stat(target.c_str(), &file) == 0 && S_ISREG(file.st_mode) ? target : path;
}

std::string KeepDamagedCopy(const std::string& path) {
    std::string damaged;
    if (!ReadWholeFile(path, damaged)) {
        return "";
    }
    for (int copy = 1; copy <= 1000; ++copy) {
        std::string candidate =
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

IoOutcome WriteFullyAt(int fd, const void* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, static_cast<const char*>(data) + done, size - done,
                                 offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? IoOutcome::FailedNow() : IoOutcome::Failed(EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return IoOutcome::Done();
}

bool ReadFullyAt(int fd, void* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, static_cast<char*>(data) + done, size - done,
                                offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
