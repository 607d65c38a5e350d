#include "common/backup/backup_copy.h"
#include "common/backup/backup_leftovers.h"
#include "common/backup/early_flush.h"
#include "common/backup/folder_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1 << 20;

// An open file descriptor, closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    void Reset() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }
    int fd_ = -1;
};

enum class EntryKind { File, Link, Folder };

// One entry found in the working folder, as it was when the backup looked.
struct Entry {
    std::string name;
    EntryKind kind;
    struct stat status;
    std::vector<Entry> children;  // folders only
    bool copied = false;
};

bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameContentState(const struct stat& a, const struct stat& b) {
    return SameObject(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string Cause(int error) {
    return std::strerror(error);
}

bool IsNoRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

BackupResult Failure(BackupError error, std::string file, std::string cause) {
    BackupResult result;
    result.error = error;
    result.file = std::move(file);
    result.cause = std::move(cause);
    return result;
}

BackupResult WriteFailure(const std::string& file, int error) {
    return Failure(IsNoRoom(error) ? BackupError::TargetFull : BackupError::TargetWriteFailed, file,
                   Cause(error));
}

Fd OpenFolderBeneath(int parent, const std::string& name) {
    return Fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

using SharedFd = std::shared_ptr<const Fd>;

// The copy asks for an early flush each time this much more was written, and
// waits for the disk when this much of what it wrote is not flushed yet: the
// progress shown then follows the disk, and the flush that ends the copy waits
// for no more than that.
constexpr std::uint64_t kEarlyFlushBytes = 8u << 20;
constexpr std::uint64_t kUnflushedBytes = 64u << 20;

// A file written under its temporary name, waiting with others for the flush
// and the check. Its descriptors are closed meanwhile (a batch may hold
// thousands of files); the folders stay open, and the copy is opened again
// beneath them by name, links never followed.
struct PendingCopy {
    Entry* entry;
    SharedFd sourceFolder;
    SharedFd targetFolder;
    std::string sourcePath;
    std::string targetPath;
    std::string temporary;
    bool replacing = false;
};

// The working file of a pending copy, for reading: a link is not followed and
// a device or pipe put in its place is not waited on.
Fd OpenWorkingFile(const PendingCopy& copy) {
    return Fd(openat(copy.sourceFolder->get(), copy.entry->name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// A copied folder whose permission bits and times are set once the names of
// its last copies are in it: every entry made in a folder changes its times.
struct FolderStamp {
    SharedFd folder;
    struct stat status;
};

// One of the two working folders the backup moves.
struct SourceFolder {
    std::string name;
    bool recursive = false;
    std::shared_ptr<Fd> source = std::make_shared<Fd>();
    bool missing = false;
    struct stat status {};
    std::vector<Entry> entries;
};

// One flush of the target's file system for the whole batch costs one commit,
// where a flush for every file or folder cost one each. A batch ends early only
// to bound what waits: the open folders (two descriptors each) and the bytes.
constexpr std::size_t kBatchFiles = 20'000;
constexpr std::uint64_t kBatchBytes = 1ull << 30;
constexpr int kBatchFolders = 200;

class BackupRun {
  public:
    BackupRun(const BackupRequest& request, BackupObserver& observer)
        : request_(request), observer_(observer) {}

    BackupResult Run();

  private:
    // Scanning
    BackupResult OpenSource(const std::string& name, Fd& folder, bool& missing);
    BackupResult Scan(int folder, const std::string& path, bool recursive,
                      std::vector<Entry>& entries);
    void Count(const std::vector<Entry>& entries);
    // Copying
    BackupResult CopyAll(SourceFolder (&folders)[2]);
    BackupResult CopyFolderContents(const SharedFd& source, const std::string& sourcePath,
                                    const SharedFd& target, const std::string& targetPath,
                                    std::vector<Entry>& entries);
    BackupResult CopyEntry(const SharedFd& source, const std::string& sourcePath,
                           const SharedFd& target, const std::string& targetPath, Entry& entry);
    BackupResult CopySubfolder(int source, const std::string& sourcePath, int target,
                               const std::string& targetPath, Entry& entry);
    BackupResult CopyFile(const PendingCopy& copy);
    BackupResult CopyLink(int source, const std::string& sourcePath, int target,
                          const std::string& targetPath, const std::string& temporary,
                          Entry& entry);
    BackupResult CopyBytes(int from, int to, const std::string& sourcePath,
                           const std::string& targetPath, off_t size);
    BackupResult MakeTargetFolder(int parent, const std::string& name, const std::string& path,
                                  Fd& folder, bool& created);
    BackupResult AskBeforeReplacing(int source, int target, const std::string& targetPath,
                                    const Entry& entry, bool& replacing, bool& alreadyThere);
    bool HoldsSameCopy(int source, int target, const Entry& entry, const struct stat& existing);
    // Flushing, checking and naming the copies
    bool BatchFull() const {
        return pending_.size() >= kBatchFiles || pendingBytes_ >= kBatchBytes ||
               foldersHeld_ >= kBatchFolders;
    }
    BackupResult FinishBatch();
    BackupResult CheckAndCommitBatch();
    BackupResult BlameFailedFlush(int error);
    BackupResult CheckCopy(const PendingCopy& copy);
    BackupResult CompareContents(int from, int to, off_t size, const std::string& sourcePath,
                                 const std::string& targetPath);
    BackupResult CommitCopy(PendingCopy& copy);
    void DiscardBatch();
    void KeepUpWithTheDisk(std::uint64_t written);
    // Room
    BackupResult CheckRoom(int target, const SourceFolder (&folders)[2]);
    // Deleting
    BackupResult DeleteCopied(int folder, const std::string& path, std::vector<Entry>& entries);
    BackupResult DeleteOne(int folder, const std::string& path, Entry& entry);

    std::string NextTemporaryName() { return BackupTemporaryName(getpid(), ++temporaryCount_); }
    void Report() { observer_.Progress(progress_); }
    bool Cancelled() { return observer_.CancelRequested(); }

    const BackupRequest& request_;
    BackupObserver& observer_;
    BackupProgress progress_;
    BackupResult totals_;
    int temporaryCount_ = 0;
    int targetRoot_ = -1;  // the target folder, for flushing its file system
    std::vector<PendingCopy> pending_;
    std::uint64_t pendingBytes_ = 0;
    std::vector<FolderStamp> stamps_;
    int foldersHeld_ = 0;
    std::unique_ptr<EarlyFlush> earlyFlush_;
    std::uint64_t bytesWritten_ = 0;
    std::uint64_t bytesAskedToFlush_ = 0;
    std::vector<char> sourceBuffer_;
    std::vector<char> targetBuffer_;
};

// The bytes the copies of `entries` will take in `target` (a folder of the
// target, -1 when it is not there yet), in whole blocks. A file the target
// holds already at its size is counted as there: a backup run again after a
// failure copies little.
std::uint64_t BytesToCopy(const std::vector<Entry>& entries, int target, std::uint64_t block) {
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries) {
        struct stat existing {};
        const bool there =
            target >= 0 && fstatat(target, entry.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (entry.kind == EntryKind::Folder) {
            Fd child(there && S_ISDIR(existing.st_mode)
                         ? openat(target, entry.name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                         : -1);
            bytes += block + BytesToCopy(entry.children, child.get(), block);
        } else if (entry.kind == EntryKind::File && !(there && S_ISREG(existing.st_mode) &&
                                                      existing.st_size == entry.status.st_size)) {
            const auto size = static_cast<std::uint64_t>(entry.status.st_size);
            bytes += (size + block - 1) / block * block;
        }
    }
    return bytes;
}

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Before anything is copied: the target's free space (with the leftovers of
// earlier, killed backups removed) must take the copies.
BackupResult BackupRun::CheckRoom(int target, const SourceFolder (&folders)[2]) {
    RemoveBackupLeftovers(target);
    struct statvfs volume {};
    if (fstatvfs(target, &volume) != 0 || volume.f_frsize == 0) {
        return {};  // a file system that tells nothing is found out by the copy itself
    }
    const std::uint64_t block = volume.f_frsize;
    std::uint64_t needed = 0;
    for (const SourceFolder& folder : folders) {
        Fd there(
            openat(target, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        needed += BytesToCopy(folder.entries, there.get(), block);
    }
    const std::uint64_t available = static_cast<std::uint64_t>(volume.f_bavail) * block;
    if (needed > available) {
        return Failure(BackupError::TargetFull, Join(request_.target, ""),
                       "the backup needs " + Megabytes(needed) + " there, and " +
                           Megabytes(available) + " are free");
    }
    return {};
}

BackupResult BackupRun::OpenSource(const std::string& name, Fd& folder, bool& missing) {
    const std::string path = Join(request_.programFolder, name);
    Fd program(open(request_.programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!program.valid()) {
        return Failure(BackupError::SourceUnreadable, request_.programFolder, Cause(errno));
    }
    missing = false;
    folder = OpenFolderBeneath(program.get(), name);
    if (folder.valid()) {
        return {};
    }
    if (errno == ENOENT) {
        missing = true;
        return {};
    }
    if (errno == ELOOP || errno == ENOTDIR) {
        return Failure(BackupError::NotCopyable, path,
                       "it is a link or a file, not a folder; links are not followed");
    }
    return Failure(BackupError::SourceUnreadable, path, Cause(errno));
}

BackupResult BackupRun::Scan(int folder, const std::string& path, bool recursive,
                             std::vector<Entry>& entries) {
    std::vector<std::string> names;
    if (const IoOutcome listed = ListNames(folder, names); !listed.ok()) {
        return Failure(BackupError::SourceUnreadable, path, Cause(listed.errorNumber));
    }
    for (const std::string& name : names) {
        Entry entry{name, EntryKind::File, {}, {}, false};
        const std::string full = Join(path, name);
        if (fstatat(folder, name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
            return Failure(BackupError::SourceUnreadable, full, Cause(errno));
        }
        const mode_t type = entry.status.st_mode & S_IFMT;
        if (type == S_IFDIR) {
            if (!recursive) {
                continue;  // the Data copy takes the top-level files only, and so deletes no
                           // folder
            }
            entry.kind = EntryKind::Folder;
            Fd child = OpenFolderBeneath(folder, name);
            if (!child.valid()) {
                return Failure(BackupError::SourceUnreadable, full, Cause(errno));
            }
            if (BackupResult result = Scan(child.get(), full, true, entry.children); !result.ok()) {
                return result;
            }
        } else if (type == S_IFLNK) {
            entry.kind = EntryKind::Link;
        } else if (type != S_IFREG) {
            return Failure(BackupError::NotCopyable, full,
                           "it is not a file, a folder or a link (a pipe, socket or device)");
        }
        entries.push_back(std::move(entry));
    }
    return {};
}

void BackupRun::Count(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (entry.kind == EntryKind::Folder) {
            Count(entry.children);
            continue;
        }
        ++progress_.filesTotal;
        if (entry.kind == EntryKind::File) {
            progress_.bytesTotal += static_cast<std::uint64_t>(entry.status.st_size);
        }
    }
}

// Ownership where the process may set it; permission bits after it (a change
// of owner clears the set-id bits); times last.
void KeepAttributes(int fd, const struct stat& status) {
    if (fchown(fd, status.st_uid, status.st_gid) != 0) {
        // Only a privileged process may give files away: the copy then stays ours.
    }
    // A target file system without permission bits (a FAT stick) keeps none.
    (void)fchmod(fd, status.st_mode & 07777);
    const timespec times[2] = {status.st_atim, status.st_mtim};
    (void)futimens(fd, times);
}

// Extended attributes, access lists among them, where both sides support them.
void KeepExtendedAttributes(int from, int to) {
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0) {
        return;
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(from, names.data(), names.size());
    for (ssize_t at = 0; got > 0 && at < got;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t valueSize = fgetxattr(from, name, nullptr, 0);
        if (valueSize < 0) {
            continue;
        }
        std::vector<char> value(static_cast<std::size_t>(valueSize) + 1);
        const ssize_t valueGot = fgetxattr(from, name, value.data(), value.size());
        if (valueGot >= 0) {
            (void)fsetxattr(to, name, value.data(), static_cast<std::size_t>(valueGot), 0);
        }
    }
}

BackupResult BackupRun::MakeTargetFolder(int parent, const std::string& name,
                                         const std::string& path, Fd& folder, bool& created) {
    created = mkdirat(parent, name.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        return WriteFailure(path, errno);
    }
    folder = OpenFolderBeneath(parent, name);
    if (!folder.valid()) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            return Failure(BackupError::TargetWriteFailed, path,
                           "a file or link of that name is in the target");
        }
        return WriteFailure(path, error);
    }
    return {};
}

// True when the target holds this very copy already, flushed and equal to the
// working file (a backup run again after a failure): it needs no question.
bool BackupRun::HoldsSameCopy(int source, int target, const Entry& entry,
                              const struct stat& existing) {
    if (entry.kind == EntryKind::Link) {
        if (!S_ISLNK(existing.st_mode)) {
            return false;
        }
        char a[4096];
        char b[4096];
        const ssize_t la = readlinkat(source, entry.name.c_str(), a, sizeof a);
        const ssize_t lb = readlinkat(target, entry.name.c_str(), b, sizeof b);
        return la >= 0 && la == lb && std::memcmp(a, b, static_cast<std::size_t>(la)) == 0;
    }
    if (!S_ISREG(existing.st_mode) || existing.st_size != entry.status.st_size) {
        return false;
    }
    Fd from(openat(source, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Fd copy(openat(target, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!from.valid() || !copy.valid() || fstat(from.get(), &opened) != 0 ||
        !SameContentState(opened, entry.status)) {
        return false;
    }
    // Flushed, then compared, as a copy of this backup is.
    if (fsync(copy.get()) != 0) {
        return false;
    }
    if (!CompareContents(from.get(), copy.get(), entry.status.st_size, "", "").ok()) {
        return false;
    }
    KeepAttributes(copy.get(), entry.status);
    return fsync(copy.get()) == 0;
}

BackupResult BackupRun::AskBeforeReplacing(int source, int target, const std::string& targetPath,
                                           const Entry& entry, bool& replacing,
                                           bool& alreadyThere) {
    struct stat existing {};
    replacing = fstatat(target, entry.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    alreadyThere = false;
    if (!replacing) {
        return {};
    }
    if (S_ISDIR(existing.st_mode)) {
        return Failure(BackupError::TargetWriteFailed, targetPath,
                       "a folder of that name is in the target");
    }
    if (SameObject(existing, entry.status)) {
        return Failure(BackupError::TargetWriteFailed, targetPath, "it is the working file itself");
    }
    if (HoldsSameCopy(source, target, entry, existing)) {
        alreadyThere = true;
        return {};
    }
    if (!observer_.ReplaceExisting(targetPath)) {
        return Failure(BackupError::ReplaceDeclined, targetPath, "it is in the target already");
    }
    return {};
}

BackupResult BackupRun::CopyBytes(int from, int to, const std::string& sourcePath,
                                  const std::string& targetPath, off_t size) {
    off_t done = 0;
    // In-kernel copy first; a failure there is retried by plain reads and
    // writes, which tell a bad source from a full or failing target.
    bool inKernel = true;
    while (done < size) {
        if (Cancelled()) {
            return Failure(BackupError::Cancelled, sourcePath, "cancelled");
        }
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - done, kChunk));
        ssize_t moved = -1;
        if (inKernel) {
            off_t in = done;
            off_t out = done;
            moved = copy_file_range(from, &in, to, &out, want, 0);
            if (moved < 0) {
                inKernel = false;
                continue;
            }
        } else {
            sourceBuffer_.resize(kChunk);
            const ssize_t got = pread(from, sourceBuffer_.data(), want, done);
            if (got < 0) {
                return Failure(BackupError::SourceUnreadable, sourcePath, Cause(errno));
            }
            moved = got;
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = pwrite(to, sourceBuffer_.data() + written,
                                           static_cast<std::size_t>(got - written), done + written);
                if (put < 0) {
                    return WriteFailure(targetPath, errno);
                }
                written += put;
            }
        }
        if (moved == 0) {
            return Failure(BackupError::ChangedDuringCopy, sourcePath, "the file became shorter");
        }
        done += moved;
        progress_.bytesDone += static_cast<std::uint64_t>(moved);
        if (size > static_cast<off_t>(kChunk)) {
            Report();
        }
    }
    return {};
}

BackupResult BackupRun::CopyFile(const PendingCopy& copy) {
    const Entry& entry = *copy.entry;
    const Fd from = OpenWorkingFile(copy);
    if (!from.valid()) {
        return Failure(BackupError::SourceUnreadable, copy.sourcePath, Cause(errno));
    }
    struct stat opened {};
    if (fstat(from.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !SameObject(opened, entry.status)) {
        return Failure(BackupError::ChangedDuringCopy, copy.sourcePath,
                       "it was replaced while copied");
    }
    const Fd to(openat(copy.targetFolder->get(), copy.temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!to.valid()) {
        return WriteFailure(copy.targetPath, errno);
    }
    if (BackupResult result =
            CopyBytes(from.get(), to.get(), copy.sourcePath, copy.targetPath, entry.status.st_size);
        !result.ok()) {
        return result;
    }
    KeepExtendedAttributes(from.get(), to.get());
    KeepAttributes(to.get(), entry.status);
    return {};
}

BackupResult BackupRun::CopyLink(int source, const std::string& sourcePath, int target,
                                 const std::string& targetPath, const std::string& temporary,
                                 Entry& entry) {
    std::string text(static_cast<std::size_t>(entry.status.st_size) + 1, '\0');
    const ssize_t got = readlinkat(source, entry.name.c_str(), text.data(), text.size());
    if (got < 0) {
        return Failure(BackupError::SourceUnreadable, sourcePath, Cause(errno));
    }
    if (static_cast<std::size_t>(got) != text.size() - 1) {
        return Failure(BackupError::ChangedDuringCopy, sourcePath, "the link changed");
    }
    text.resize(static_cast<std::size_t>(got));
    if (symlinkat(text.c_str(), target, temporary.c_str()) != 0) {
        return WriteFailure(targetPath, errno);
    }
    (void)fchownat(target, temporary.c_str(), entry.status.st_uid, entry.status.st_gid,
                   AT_SYMLINK_NOFOLLOW);
    const timespec times[2] = {entry.status.st_atim, entry.status.st_mtim};
    (void)utimensat(target, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
    std::string back(text.size() + 1, '\0');
    const ssize_t backGot = readlinkat(target, temporary.c_str(), back.data(), back.size());
    if (backGot < 0 || back.compare(0, static_cast<std::size_t>(backGot), text) != 0 ||
        static_cast<std::size_t>(backGot) != text.size()) {
        return Failure(BackupError::CheckFailed, targetPath, "the copied link differs");
    }
    return {};
}

BackupResult BackupRun::CopySubfolder(int source, const std::string& sourcePath, int target,
                                      const std::string& targetPath, Entry& entry) {
    auto from = std::make_shared<Fd>(OpenFolderBeneath(source, entry.name));
    struct stat opened {};
    if (!from->valid() || fstat(from->get(), &opened) != 0 || !SameObject(opened, entry.status)) {
        return Failure(BackupError::ChangedDuringCopy, sourcePath, "the folder was replaced");
    }
    auto to = std::make_shared<Fd>();
    bool created = false;
    if (BackupResult result = MakeTargetFolder(target, entry.name, targetPath, *to, created);
        !result.ok()) {
        return result;
    }
    ++foldersHeld_;
    if (BackupResult result = CopyFolderContents(from, sourcePath, to, targetPath, entry.children);
        !result.ok()) {
        return result;
    }
    stamps_.push_back(FolderStamp{to, entry.status});
    entry.copied = true;
    return {};
}

BackupResult BackupRun::CopyEntry(const SharedFd& source, const std::string& sourcePath,
                                  const SharedFd& target, const std::string& targetPath,
                                  Entry& entry) {
    if (entry.kind == EntryKind::Folder) {
        return CopySubfolder(source->get(), sourcePath, target->get(), targetPath, entry);
    }
    bool replacing = false;
    bool alreadyThere = false;
    if (BackupResult result = AskBeforeReplacing(source->get(), target->get(), targetPath, entry,
                                                 replacing, alreadyThere);
        !result.ok()) {
        return result;
    }
    if (alreadyThere) {
        entry.copied = true;
        ++progress_.filesDone;
        if (entry.kind == EntryKind::File) {
            progress_.bytesDone += static_cast<std::uint64_t>(entry.status.st_size);
        }
        Report();
        return {};
    }
    PendingCopy copy{&entry,   source, target, sourcePath, targetPath, NextTemporaryName(),
                     replacing};
    if (entry.kind == EntryKind::Link) {
        BackupResult result =
            CopyLink(source->get(), sourcePath, target->get(), targetPath, copy.temporary, entry);
        if (result.ok()) {
            result = CommitCopy(copy);
        }
        if (!result.ok()) {
            unlinkat(target->get(), copy.temporary.c_str(), 0);
        }
        return result;
    }
    if (BackupResult result = CopyFile(copy); !result.ok()) {
        unlinkat(target->get(), copy.temporary.c_str(), 0);
        return result;
    }
    pendingBytes_ += static_cast<std::uint64_t>(entry.status.st_size);
    pending_.push_back(std::move(copy));
    KeepUpWithTheDisk(static_cast<std::uint64_t>(entry.status.st_size));
    Report();
    return {};
}

void BackupRun::KeepUpWithTheDisk(std::uint64_t written) {
    bytesWritten_ += written;
    if (bytesWritten_ - bytesAskedToFlush_ >= kEarlyFlushBytes) {
        earlyFlush_->Ask(bytesWritten_);
        bytesAskedToFlush_ = bytesWritten_;
    }
    if (bytesWritten_ - earlyFlush_->Flushed() > kUnflushedBytes) {
        earlyFlush_->WaitUntilFlushed(bytesWritten_ - kUnflushedBytes / 2);
    }
}

BackupResult BackupRun::CopyFolderContents(const SharedFd& source, const std::string& sourcePath,
                                           const SharedFd& target, const std::string& targetPath,
                                           std::vector<Entry>& entries) {
    for (Entry& entry : entries) {
        if (Cancelled()) {
            return Failure(BackupError::Cancelled, Join(sourcePath, entry.name), "cancelled");
        }
        if (BackupResult result = CopyEntry(source, Join(sourcePath, entry.name), target,
                                            Join(targetPath, entry.name), entry);
            !result.ok()) {
            return result;
        }
        if (BatchFull()) {
            if (BackupResult result = FinishBatch(); !result.ok()) {
                return result;
            }
        }
    }
    return {};
}

BackupResult BackupRun::CompareContents(int from, int to, off_t size, const std::string& sourcePath,
                                        const std::string& targetPath) {
    sourceBuffer_.resize(kChunk);
    targetBuffer_.resize(kChunk);
    for (off_t at = 0; at < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - at, kChunk));
        const ssize_t a = pread(from, sourceBuffer_.data(), want, at);
        if (a <= 0) {
            return Failure(BackupError::SourceUnreadable, sourcePath,
                           a < 0 ? Cause(errno) : "the file became shorter");
        }
        const ssize_t b = pread(to, targetBuffer_.data(), static_cast<std::size_t>(a), at);
        if (b < 0) {
            return Failure(BackupError::CheckFailed, targetPath, Cause(errno));
        }
        if (b != a || std::memcmp(sourceBuffer_.data(), targetBuffer_.data(),
                                  static_cast<std::size_t>(a)) != 0) {
            return Failure(BackupError::CheckFailed, targetPath,
                           "the copy differs from the working file");
        }
        at += a;
    }
    return {};
}

// A flushed copy against its working file as it was found. Once the flush has
// succeeded, the pages of the copy in memory are what the disk holds: a page
// the disk refused fails the flush. Compared there, the check costs no second
// reading of the disk.
BackupResult BackupRun::CheckCopy(const PendingCopy& copy) {
    const Entry& entry = *copy.entry;
    const Fd from = OpenWorkingFile(copy);
    if (!from.valid()) {
        return Failure(BackupError::SourceUnreadable, copy.sourcePath, Cause(errno));
    }
    struct stat now {};
    if (fstat(from.get(), &now) != 0 || !SameContentState(now, entry.status)) {
        return Failure(BackupError::ChangedDuringCopy, copy.sourcePath,
                       "it was written while copied");
    }
    const Fd to(openat(copy.targetFolder->get(), copy.temporary.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat written {};
    if (!to.valid() || fstat(to.get(), &written) != 0) {
        return Failure(BackupError::CheckFailed, copy.targetPath, Cause(errno));
    }
    if (written.st_size != entry.status.st_size) {
        return Failure(BackupError::CheckFailed, copy.targetPath,
                       "its size differs from the working file");
    }
    return CompareContents(from.get(), to.get(), entry.status.st_size, copy.sourcePath,
                           copy.targetPath);
}

// Renames a complete, flushed and checked copy to its own name.
BackupResult BackupRun::CommitCopy(PendingCopy& copy) {
    const int target = copy.targetFolder->get();
    const char* name = copy.entry->name.c_str();
    const int renamed =
        copy.replacing ? renameat(target, copy.temporary.c_str(), target, name)
                       : renameat2(target, copy.temporary.c_str(), target, name, RENAME_NOREPLACE);
    if (renamed != 0) {
        return WriteFailure(copy.targetPath, errno);
    }
    copy.temporary.clear();
    copy.entry->copied = true;
    ++progress_.filesDone;
    ++totals_.filesCopied;
    Report();
    return {};
}

// Each copy of the batch is compared and takes its own name once found equal.
BackupResult BackupRun::CheckAndCommitBatch() {
    for (PendingCopy& copy : pending_) {
        if (Cancelled()) {
            return Failure(BackupError::Cancelled, copy.sourcePath, "cancelled");
        }
        BackupResult result = CheckCopy(copy);
        if (result.ok()) {
            result = CommitCopy(copy);
        }
        if (!result.ok()) {
            return result;
        }
    }
    return {};
}

// After a failed flush, the copy whose pages the disk refused: its own flush
// still reports the failure, which the flush of the file system did not use up.
BackupResult BackupRun::BlameFailedFlush(int error) {
    for (const PendingCopy& copy : pending_) {
        const Fd to(openat(copy.targetFolder->get(), copy.temporary.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!to.valid() || fsync(to.get()) != 0) {
            return WriteFailure(copy.targetPath, errno);
        }
    }
    return WriteFailure(request_.target, error);
}

// One flush of the target's file system takes the whole batch to the disk; it
// reports any write-back failure on that file system since the backup began.
// The folders copied so far get their modes and times once their last copies
// are named in them.
BackupResult BackupRun::FinishBatch() {
    BackupResult result = pending_.empty() || syncfs(targetRoot_) == 0 ? CheckAndCommitBatch()
                                                                       : BlameFailedFlush(errno);
    DiscardBatch();
    if (result.ok()) {
        for (const FolderStamp& stamp : stamps_) {
            KeepAttributes(stamp.folder->get(), stamp.status);
        }
    }
    stamps_.clear();
    foldersHeld_ = 0;
    return result;
}

// Removes the copies of the batch not named yet (all of them after a failure).
void BackupRun::DiscardBatch() {
    for (const PendingCopy& copy : pending_) {
        if (!copy.temporary.empty()) {
            unlinkat(copy.targetFolder->get(), copy.temporary.c_str(), 0);
        }
    }
    pending_.clear();
    pendingBytes_ = 0;
}

// A file is deleted only when it is still the one copied: a file written after
// its copy (a test stored meanwhile) is kept, as is anything added since.
BackupResult BackupRun::DeleteOne(int folder, const std::string& path, Entry& entry) {
    struct stat now {};
    if (fstatat(folder, entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameObject(now, entry.status) ||
        (entry.kind != EntryKind::Folder && !SameContentState(now, entry.status))) {
        ++totals_.entriesKept;
        return {};
    }
    if (entry.kind == EntryKind::Folder) {
        Fd child = OpenFolderBeneath(folder, entry.name);
        if (!child.valid()) {
            return Failure(BackupError::DeleteFailed, path, Cause(errno));
        }
        if (BackupResult result = DeleteCopied(child.get(), path, entry.children); !result.ok()) {
            return result;
        }
        if (unlinkat(folder, entry.name.c_str(), AT_REMOVEDIR) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST) {
                ++totals_.entriesKept;
                return {};
            }
            return Failure(BackupError::DeleteFailed, path, Cause(errno));
        }
    } else if (unlinkat(folder, entry.name.c_str(), 0) != 0) {
        return Failure(BackupError::DeleteFailed, path, Cause(errno));
    }
    ++totals_.entriesDeleted;
    if (entry.kind != EntryKind::Folder) {
        ++progress_.filesDone;
        Report();
    }
    return {};
}

BackupResult BackupRun::DeleteCopied(int folder, const std::string& path,
                                     std::vector<Entry>& entries) {
    // A folder without write permission for its owner could not give up its
    // entries; it gets it back for the deletion, and keeps its mode after.
    struct stat status {};
    const bool madeWritable = fstat(folder, &status) == 0 && (status.st_mode & S_IWUSR) == 0 &&
                              fchmod(folder, (status.st_mode & 07777) | S_IWUSR) == 0;
    BackupResult result;
    for (Entry& entry : entries) {
        if (!entry.copied) {
            continue;
        }
        result = DeleteOne(folder, Join(path, entry.name), entry);
        if (!result.ok()) {
            break;
        }
    }
    if (madeWritable) {
        (void)fchmod(folder, status.st_mode & 07777);
    }
    return result;
}

BackupResult BackupRun::CopyAll(SourceFolder (&folders)[2]) {
    earlyFlush_ = std::make_unique<EarlyFlush>(request_.target);
    for (SourceFolder& folder : folders) {
        const std::string targetPath = Join(request_.target, folder.name);
        auto to = std::make_shared<Fd>();
        bool created = false;
        if (BackupResult result =
                MakeTargetFolder(targetRoot_, folder.name, targetPath, *to, created);
            !result.ok()) {
            return result;
        }
        if (folder.missing) {
            continue;
        }
        if (BackupResult result =
                CopyFolderContents(folder.source, Join(request_.programFolder, folder.name), to,
                                   targetPath, folder.entries);
            !result.ok()) {
            return result;
        }
        if (created) {
            stamps_.push_back(FolderStamp{to, folder.status});
        }
    }
    earlyFlush_.reset();
    return FinishBatch();
}

BackupResult BackupRun::Run() {
    Fd target(open(request_.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.valid()) {
        return WriteFailure(request_.target, errno);
    }
    SourceFolder folders[2];
    folders[0].name = "Data";
    folders[0].recursive = false;
    folders[1].name = "Photo";
    folders[1].recursive = true;
    Report();
    for (SourceFolder& folder : folders) {
        if (BackupResult result = OpenSource(folder.name, *folder.source, folder.missing);
            !result.ok()) {
            return result;
        }
        if (folder.missing) {
            continue;
        }
        fstat(folder.source->get(), &folder.status);
        if (BackupResult result =
                Scan(folder.source->get(), Join(request_.programFolder, folder.name),
                     folder.recursive, folder.entries);
            !result.ok()) {
            return result;
        }
        Count(folder.entries);
    }
    if (BackupResult result = CheckRoom(target.get(), folders); !result.ok()) {
        return result;
    }
    progress_.phase = BackupPhase::Copying;
    Report();
    targetRoot_ = target.get();
    if (BackupResult result = CopyAll(folders); !result.ok()) {
        DiscardBatch();
        return result;
    }
    // Every folder, name and attribute of the copy is on the disk before
    // anything is deleted (the files' bytes went with their batches).
    if (syncfs(target.get()) != 0 || fsync(target.get()) != 0) {
        return WriteFailure(request_.target, errno);
    }
    if (Cancelled()) {
        return Failure(BackupError::Cancelled, "", "cancelled");
    }
    // From here on every entry to delete has its checked copy on the target's disk.
    totals_.deletionStarted = true;
    progress_.phase = BackupPhase::Deleting;
    progress_.filesDone = 0;
    Report();
    for (SourceFolder& folder : folders) {
        if (folder.missing) {
            // The station expects both folders: an absent one is made, empty.
            Fd program(open(request_.programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (program.valid()) {
                (void)mkdirat(program.get(), folder.name.c_str(), 0777);
            }
            continue;
        }
        if (BackupResult result = DeleteCopied(
                folder.source->get(), Join(request_.programFolder, folder.name), folder.entries);
            !result.ok()) {
            result.deletionStarted = true;
            result.filesCopied = totals_.filesCopied;
            result.entriesDeleted = totals_.entriesDeleted;
            return result;
        }
    }
    progress_.phase = BackupPhase::Done;
    Report();
    return totals_;
}

}  // namespace

BackupResult RunBackup(const BackupRequest& request, BackupObserver& observer) {
    BackupRun run(request, observer);
    BackupResult result = run.Run();
    return result;
}
