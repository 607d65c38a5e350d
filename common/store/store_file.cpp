#include "common/store/store_file.h"
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

// Data files are raw little-endian images of the in-memory records.
static_assert(std::endian::native == std::endian::little);

namespace {

void PutWord(std::vector<std::byte>& header, std::size_t offset, std::uint32_t value) {
    std::memcpy(header.data() + offset, &value, sizeof value);
}

std::uint32_t WordAt(const std::vector<std::byte>& header, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, header.data() + offset, sizeof value);
    return value;
}

std::vector<std::byte> HeaderImage(const StoreLayout& layout, std::int32_t count) {
    std::vector<std::byte> header(layout.headerSize);
    PutWord(header, layout.markOffset, layout.mark);
    if (layout.version != 0) {
        PutWord(header, layout.versionOffset, layout.version);
    }
    PutWord(header, layout.countOffset, static_cast<std::uint32_t>(count));
    return header;
}

bool HeaderFits(const StoreLayout& layout, const std::vector<std::byte>& header) {
    return WordAt(header, layout.markOffset) == layout.mark &&
           (layout.version == 0 || WordAt(header, layout.versionOffset) == layout.version);
}

std::int32_t CountIn(const StoreLayout& layout, const std::vector<std::byte>& header) {
    return static_cast<std::int32_t>(WordAt(header, layout.countOffset));
}

IoOutcome SyncData(int fd) {
    return fdatasync(fd) == 0 ? IoOutcome::Done() : IoOutcome::FailedNow();
}

bool ReadFully(int fd, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The most a data file can hold: a count of INT32_MAX records.
std::uint64_t MaxFileBytes(const StoreLayout& layout) {
    return layout.headerSize + static_cast<std::uint64_t>(INT32_MAX) * layout.recordSize;
}

// Room kept free below INT32_MAX so that a loaded store can still grow.
constexpr std::size_t kGrowthReserve = 300;

// Opens `path` for reading; anything but a plain file (a folder, a pipe, a
// device) is refused, never waited on.
int OpenForReading(const std::string& path, StoreRead& outcome) {
    PlainFileRead read;
    const int fd = OpenPlainFile(path, read);
    if (fd >= 0) {
        return fd;
    }
    outcome.openError = read.error == PlainFileError::NotAFile ? EINVAL : read.errorNumber;
    outcome.result = StoreFailure(StoreError::OpenFailed, path, outcome.openError);
    if (read.error == PlainFileError::NotAFile) {
        outcome.result.cause = "not a plain file (a folder, a pipe or a device)";
    }
    return -1;
}

// The records the file holds whole past its header (bounded as a count can be).
std::size_t RecordsHeld(int fd, const StoreLayout& layout) {
    struct stat info {};
    const std::size_t fileSize = fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    const std::size_t held =
        fileSize > layout.headerSize ? (fileSize - layout.headerSize) / layout.recordSize : 0;
    return std::min<std::size_t>(held, INT32_MAX - kGrowthReserve);
}

std::uint64_t FileSize(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

StoreRead ReadStoreFile(const std::string& path, const StoreLayout& layout,
                        const StoreReadMode& mode, const RecordRoom& room) {
    StoreRead outcome;
    const int fd = OpenForReading(path, outcome);
    if (fd < 0) {
        return outcome;
    }
    std::vector<std::byte> header(layout.headerSize);
    std::size_t got = 0;
    if (!ReadFully(fd, header.data(), header.size(), got) || got < header.size() ||
        !HeaderFits(layout, header)) {
        close(fd);
        outcome.result = StoreFailure(StoreError::BrokenFile, path);
        return outcome;
    }
    if (FileSize(fd) > MaxFileBytes(layout)) {
        // Larger than any count could cover: not a data file of ours.
        close(fd);
        outcome.result = StoreFailure(StoreError::BrokenFile, path);
        outcome.result.cause = "larger than any data file can be";
        return outcome;
    }
    // Never trust the count beyond what the file holds. One whole record past
    // the count is an append that was cut off before its count was written (it
    // was never reported stored); more than that is damage, and every whole
    // record is loaded rather than dropped.
    const std::int32_t counted = CountIn(layout, header);
    const std::size_t held = RecordsHeld(fd, layout);
    bool damaged = counted < 0 || static_cast<std::size_t>(counted) > held ||
                   held - static_cast<std::size_t>(counted) > 1;
    const std::size_t wanted = damaged ? held : static_cast<std::size_t>(counted);

    std::span<std::byte> into;
    try {
        into = room(wanted + mode.spare);
    } catch (const std::bad_alloc&) {
        close(fd);
        outcome.result = StoreFailure(StoreError::NoMemory, path);
        return outcome;
    }
    // The records go straight into their room: its memory is written once.
    const std::size_t bytes = std::min(wanted * layout.recordSize, into.size());
    ReadFully(fd, into.data(), bytes, got);
    close(fd);
    outcome.loaded = got / layout.recordSize;
    damaged = damaged || outcome.loaded < wanted;

    outcome.result = StoreSuccess(path);
    if (damaged) {
        // A copy is kept before anything writes over the file.
        outcome.result.damaged = DamagedFile{
            counted, outcome.loaded, mode.keepDamagedCopy ? KeepDamagedCopy(path) : std::string()};
    }
    return outcome;
}

StoreResult WriteStoreImage(const std::string& path, const StoreLayout& layout,
                            const std::byte* records, std::int32_t count, ReplaceMode mode,
                            StoreError onFailure) {
    const std::vector<std::byte> header = HeaderImage(layout, count);
    const FileChunk image[] = {
        {header.data(), header.size()},
        {records, static_cast<std::size_t>(count) * layout.recordSize},
    };
    if (const IoOutcome written = ReplaceFileContents(path, image, mode); !written.ok()) {
        return StoreFailure(onFailure, path, written.errorNumber);
    }
    return StoreSuccess(path);
}

void StoreFile::Adopt(const std::string& path, std::int32_t durableCount) {
    path_ = path;
    durableCount_ = durableCount;
    NoteFileIdentity();
}

StoreResult StoreFile::Create(const std::string& path) {
    path_ = path;
    durableCount_ = 0;
    StoreResult result = WriteStoreImage(path, layout_, nullptr, 0, ReplaceMode::CreateOrReplace,
                                         StoreError::CreateFailed);
    if (result.ok()) {
        Adopt(path, 0);
    }
    return result;
}

StoreResult StoreFile::Append(const std::byte* records, std::int32_t count) {
    if (count <= durableCount_) {
        return StoreSuccess(path_);
    }
    // A data file reached through a link is written where the link leads.
    const int fd = open(WriteTargetOf(path_).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        // Gone, or something else in its place: the whole file is written anew.
        if (openError == ENOENT || openError == ELOOP) {
            return Rewrite(records, count, ReplaceMode::CreateOrReplace);
        }
        return StoreFailure(StoreError::OpenFailed, path_, openError);
    }
    // More than one waiting record goes in one atomic rewrite, so that a cut
    // never leaves more than one uncounted record behind the count.
    if (count - durableCount_ != 1 || !FileIsAsLeft(fd)) {
        close(fd);
        return Rewrite(records, count, ReplaceMode::CreateOrReplace);
    }
    return AppendOne(fd, records, count);
}

StoreResult StoreFile::AppendOne(int fd, const std::byte* records, std::int32_t count) {
    // The record, then the count that takes it in, each flushed.
    const std::vector<std::byte> header = HeaderImage(layout_, count);
    IoOutcome written =
        WriteFullyAt(fd, records + static_cast<std::size_t>(durableCount_) * layout_.recordSize,
                     layout_.recordSize, static_cast<off_t>(layout_.RecordOffset(durableCount_)));
    if (written.ok()) {
        written = SyncData(fd);
    }
    if (written.ok()) {
        written = WriteFullyAt(fd, header.data() + layout_.countOffset, sizeof(std::int32_t),
                               static_cast<off_t>(layout_.countOffset));
    }
    if (written.ok()) {
        written = SyncData(fd);
    }
    if (close(fd) != 0 && written.ok()) {
        written = IoOutcome::FailedNow();
    }
    if (!written.ok()) {
        return StoreFailure(StoreError::OpenFailed, path_, written.errorNumber);
    }
    durableCount_ = count;
    return StoreSuccess(path_);
}

bool StoreFile::FileIsAsLeft(int fd) const {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != fileDevice_ ||
        info.st_ino != fileInode_) {
        return false;
    }
    // Our own cut-off append may have left one record (or part of one) past the count.
    const auto size = static_cast<std::int64_t>(info.st_size);
    if (size < layout_.RecordOffset(durableCount_) ||
        size > layout_.RecordOffset(durableCount_ + 1)) {
        return false;
    }
    std::vector<std::byte> header(layout_.headerSize);
    return pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
           HeaderFits(layout_, header) && CountIn(layout_, header) == durableCount_;
}

StoreResult StoreFile::Rewrite(const std::byte* records, std::int32_t count, ReplaceMode mode) {
    StoreResult result =
        WriteStoreImage(path_, layout_, records, count, mode, StoreError::OpenFailed);
    if (result.ok()) {
        Adopt(path_, count);
    }
    return result;
}

void StoreFile::Release() {
    durableCount_ = 0;
    fileDevice_ = fileInode_ = 0;
}

void StoreFile::NoteFileIdentity() {
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0) {
        fileDevice_ = info.st_dev;
        fileInode_ = info.st_ino;
    } else {
        fileDevice_ = fileInode_ = 0;
    }
}
