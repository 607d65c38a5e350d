#include "qervo/store/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/safe_file.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/store_log.h"

// Data files are raw images of the in-memory records.
static_assert(std::endian::native == std::endian::little);

namespace {

struct DataFileHeader {
    std::int32_t count;
    std::uint32_t mark;
};
static_assert(sizeof(DataFileHeader) == kDataFileHeaderSize);

const char* FailureName(RecordFileError error) {
    switch (error) {
        case RecordFileError::None:
            return "no failure";
        case RecordFileError::CreateFailed:
            return "cannot be created";
        case RecordFileError::OpenFailed:
            return "cannot be read or written";
        case RecordFileError::BrokenFile:
            return "is broken";
        case RecordFileError::NoMemory:
            return "does not fit in memory";
        case RecordFileError::GrowFailed:
            return "cannot take one more record in memory";
        case RecordFileError::SnapshotFailed:
            return "snapshot cannot be written";
    }
    return "failed";
}

RecordFileResult Failure(RecordFileError error, const std::string& path, int errorNumber = 0) {
    RecordFileResult result;
    result.error = error;
    result.path = path;
    if (errorNumber != 0) {
        result.cause = std::strerror(errorNumber);
        result.errorNumber = errorNumber;
    }
    return result;
}

// The failures of the station's own data files go to the log with their cause.
RecordFileResult Logged(RecordFileResult result) {
    if (!result.ok()) {
        qCWarning(lcQervoStore, "%s %s%s%s", result.path.c_str(), FailureName(result.error),
                  result.cause.empty() ? "" : ": ", result.cause.c_str());
    }
    return result;
}

RecordFileResult Success(const std::string& path) {
    RecordFileResult result;
    result.path = path;
    return result;
}

RecordFileResult WriteDataImage(const std::string& path, const TestRecord* records,
                                std::int32_t count, ReplaceMode mode, RecordFileError onFailure) {
    const DataFileHeader header{count, kDataFileMark};
    const FileChunk image[] = {
        {&header, sizeof header},
        {records, static_cast<std::size_t>(count) * sizeof(TestRecord)},
    };
    if (const IoOutcome written = ReplaceFileContents(path, image, mode); !written.ok()) {
        return Failure(onFailure, path, written.errorNumber);
    }
    return Success(path);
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

IoOutcome SyncData(int fd) {
    return fdatasync(fd) == 0 ? IoOutcome::Done() : IoOutcome::FailedNow();
}

off_t RecordOffset(std::int32_t index) {
    return static_cast<off_t>(sizeof(DataFileHeader)) +
           static_cast<off_t>(index) * static_cast<off_t>(sizeof(TestRecord));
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

// The store's array takes the file's bytes straight into its room: its memory
// is written once, by the read. Stops at the end of the file or at a read
// error, keeping every whole record read before it.
void ReadRecords(int fd, std::size_t wanted, RecordArray& records) {
    const std::size_t room = std::min(wanted, records.spare().size());
    std::size_t got = 0;
    ReadFully(fd, records.spare().data(), room * sizeof(TestRecord), got);
    records.CommitAppended(got / sizeof(TestRecord));
}

// How a data file is read: as this object's own file (a damaged one is kept
// as a copy before the next rewrite goes over it), or only looked at.
struct ReadMode {
    std::size_t spare = 0;        // records of room reserved beyond what the file holds
    bool keepDamagedCopy = true;  // false: nothing is written beside the file
};

// The most a data file can hold: a count of INT32_MAX records.
constexpr std::uint64_t kMaxDataFileBytes =
    sizeof(DataFileHeader) + static_cast<std::uint64_t>(INT32_MAX) * sizeof(TestRecord);

// Opens `path` for reading; anything but a plain file (a folder, a pipe, a
// device) is refused, never waited on: OpenFailed with its cause.
int OpenForReading(const std::string& path, int& openError, std::string& cause) {
    PlainFileRead read;
    const int fd = OpenPlainFile(path, read);
    openError = fd >= 0 ? 0 : read.error == PlainFileError::NotAFile ? EINVAL : read.errorNumber;
    if (read.error == PlainFileError::NotAFile) {
        cause = "not a plain file (a folder, a pipe or a device)";
    }
    return fd;
}

// Reads an existing data file. A missing file is OpenFailed with ENOENT as its cause.
RecordFileResult ReadRecordsOf(const std::string& path, const ReadMode& mode, RecordArray& out,
                               int& openError) {
    std::string cause;
    const int fd = OpenForReading(path, openError, cause);
    if (fd < 0) {
        RecordFileResult failure = Failure(RecordFileError::OpenFailed, path, openError);
        if (!cause.empty()) {
            failure.cause = cause;
        }
        return failure;
    }
    DataFileHeader header{};
    std::size_t got = 0;
    if (!ReadFully(fd, &header, sizeof header, got) || got < sizeof header ||
        header.mark != kDataFileMark) {
        close(fd);
        return Failure(RecordFileError::BrokenFile, path);
    }
    // Never trust the count beyond what the file holds. One whole record past
    // the count is an append that was cut off before its count was written (it
    // was never reported stored); more than that is damage, and every whole
    // record is loaded rather than dropped.
    struct stat info {};
    const std::size_t fileSize = fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    if (fileSize > kMaxDataFileBytes) {
        // Larger than any count could cover: not a data file of ours.
        close(fd);
        RecordFileResult failure = Failure(RecordFileError::BrokenFile, path);
        failure.cause = "larger than any data file can be";
        return failure;
    }
    const std::size_t held = std::min<std::size_t>(
        fileSize > sizeof header ? (fileSize - sizeof header) / sizeof(TestRecord) : 0,
        INT32_MAX - kStoreGrowth);
    bool damaged = header.count < 0 || static_cast<std::size_t>(header.count) > held ||
                   held - static_cast<std::size_t>(header.count) > 1;
    const std::size_t wanted = damaged ? held : static_cast<std::size_t>(header.count);

    RecordArray records;
    try {
        records.reserve(wanted + mode.spare);
    } catch (const std::exception&) {
        close(fd);
        return Failure(RecordFileError::NoMemory, path);
    }
    ReadRecords(fd, wanted, records);
    close(fd);
    damaged = damaged || records.size() < wanted;

    RecordFileResult result = Success(path);
    if (damaged) {
        // A copy is kept before anything writes over the file.
        result.damaged = DamagedFile{header.count, records.size(),
                                     mode.keepDamagedCopy ? KeepDamagedCopy(path) : std::string()};
    }
    out = std::move(records);
    return result;
}

std::tm Today() {
    return LocalTime(ClockNow());
}

}  // namespace

std::int32_t GrownCapacity(std::int32_t count) {
    const std::int64_t grown =
        static_cast<std::int64_t>(count) + std::max<std::int64_t>(kStoreGrowth, count / 2);
    return static_cast<std::int32_t>(std::min<std::int64_t>(grown, INT32_MAX));
}

RecordFile::RecordFile(ProgramFolder folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

RecordFileResult RecordFile::Load(const std::string& path) {
    RecordArray records;
    int openError = 0;
    RecordFileResult result =
        ReadRecordsOf(path, ReadMode{.spare = kStoreGrowth}, records, openError);
    if (openError == ENOENT) {
        qCInfo(lcQervoStore, "%s is new", path.c_str());
        return Logged(Create(path));
    }
    if (!result.ok()) {
        // A file that is there but cannot be read is never created over.
        return Logged(result);
    }
    qCInfo(lcQervoStore, "%s loaded: %zu records", path.c_str(), records.size());
    records_ = std::move(records);
    capacity_ = static_cast<std::int32_t>(records_.capacity());
    path_ = path;
    // A damaged file's header differs from this count, so the next append
    // writes the whole file again.
    MarkDurable();
    return result;
}

RecordFileResult RecordFile::Create(const std::string& path) {
    records_ = RecordArray();
    records_.reserve(kStoreGrowth);
    capacity_ = kStoreGrowth;
    path_ = path;
    durableCount_ = 0;
    RecordFileResult result = WriteDataImage(path, nullptr, 0, ReplaceMode::CreateOrReplace,
                                             RecordFileError::CreateFailed);
    if (result.ok()) {
        MarkDurable();
    }
    return result;
}

AppendResult RecordFile::Append(const TestRecord& record, bool monthlySnapshot) {
    AppendResult result;
    if (count() >= capacity_ || records_.size() == records_.capacity()) {
        const std::int32_t grown = GrownCapacity(count());
        try {
            // The same array object, its mapping extended (the system may move
            // the mapping, never copying the records): its watchers stay valid.
            records_.reserve(static_cast<std::size_t>(grown));
        } catch (const std::exception&) {
            result.stored = Logged(Failure(RecordFileError::GrowFailed, path_));
            return result;
        }
        capacity_ = grown;
    }
    records_.push_back(record);
    result.index = count() - 1;
    result.stored = FlushPending();
    if (!result.stored.ok()) {
        return result;  // kept in memory: the next append, a retry or the exit writes it
    }
    if (monthlySnapshot) {
        result.snapshot = Logged(WriteMonthlySnapshot());
    }
    if (YearChanged()) {
        emit yearEnded();
    }
    return result;
}

RecordFileResult RecordFile::FlushPending() {
    if (pendingCount() <= 0) {
        return Success(path_);
    }
    const std::int32_t firstNew = durableCount_;
    RecordFileResult result = Logged(AppendInPlace());
    if (result.ok()) {
        for (std::int32_t index = firstNew; index < count(); ++index) {
            // Record numbers count from 1, as the file's header counts them.
            qCInfo(lcQervoStore, "Test stored as record %d in %s", index + 1, path_.c_str());
            emit recordAppended(index);
        }
    }
    return result;
}

RecordFileResult RecordFile::AppendInPlace() {
    // A data file reached through a link is written where the link leads.
    const int fd = open(WriteTargetOf(path_).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        // Gone, or something else in its place: the whole file is written anew.
        if (openError == ENOENT || openError == ELOOP) {
            return RewriteWhole(true);
        }
        return Failure(RecordFileError::OpenFailed, path_, openError);
    }
    // More than one pending record goes in one atomic rewrite, so that a cut
    // never leaves more than one uncounted record behind the count.
    if (pendingCount() != 1 || !FileIsAsLeft(fd)) {
        close(fd);
        return RewriteWhole(true);
    }
    const std::int32_t newCount = count();
    // The record, then the count that takes it in, each flushed.
    IoOutcome written = WriteFullyAt(fd, &records_[static_cast<std::size_t>(durableCount_)],
                                     sizeof(TestRecord), RecordOffset(durableCount_));
    if (written.ok()) {
        written = SyncData(fd);
    }
    if (written.ok()) {
        written = WriteFullyAt(fd, &newCount, sizeof newCount, 0);
    }
    if (written.ok()) {
        written = SyncData(fd);
    }
    if (close(fd) != 0 && written.ok()) {
        written = IoOutcome::FailedNow();
    }
    if (!written.ok()) {
        return Failure(RecordFileError::OpenFailed, path_, written.errorNumber);
    }
    durableCount_ = newCount;
    return Success(path_);
}

bool RecordFile::FileIsAsLeft(int fd) const {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != fileDevice_ ||
        info.st_ino != fileInode_) {
        return false;
    }
    // Our own cut-off append may have left one record (or part of one) past the count.
    const auto size = static_cast<off_t>(info.st_size);
    if (size < RecordOffset(durableCount_) || size > RecordOffset(durableCount_ + 1)) {
        return false;
    }
    DataFileHeader header{};
    return pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
           header.mark == kDataFileMark && header.count == durableCount_;
}

RecordFileResult RecordFile::RewriteWhole(bool createMissing) {
    RecordFileResult result =
        WriteDataImage(path_, records_.data(), count(),
                       createMissing ? ReplaceMode::CreateOrReplace : ReplaceMode::ExistingOnly,
                       RecordFileError::OpenFailed);
    if (result.ok()) {
        MarkDurable();
    }
    return result;
}

void RecordFile::MarkDurable() {
    durableCount_ = count();
    NoteFileIdentity();
}

void RecordFile::NoteFileIdentity() {
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0) {
        fileDevice_ = info.st_dev;
        fileInode_ = info.st_ino;
    } else {
        fileDevice_ = fileInode_ = 0;
    }
}

RecordFileResult RecordFile::Rewrite() {
    return RewriteWhole(false);
}

RecordFileResult RecordFile::WriteMonthlySnapshot() const {
    const std::tm today = Today();
    const std::string path = MonthlySnapshotPath(folder_, today.tm_year + 1900, today.tm_mon + 1);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        return Success(path);  // one snapshot a month: the month's first stored test wrote it
    }
    // The folder holds only the latest month's snapshot. A link at its name (the
    // folder kept on another disk) stays: the folder it leads to is emptied.
    std::string folder = MonthlySnapshotFolder(folder_);
    if (lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = realpath(folder.c_str(), nullptr)) {
            folder = real;
            free(real);
        }
    }
    if (lstat(folder.c_str(), &info) == 0) {
        DeleteFolderTree(folder);
    }
    mkdir(folder.c_str(), 0777);
    return WriteDataImage(path, records_.data(), count(), ReplaceMode::CreateOrReplace,
                          RecordFileError::SnapshotFailed);
}

void RecordFile::Release() {
    records_ = RecordArray();
    capacity_ = 0;
    durableCount_ = 0;
    fileDevice_ = fileInode_ = 0;
}

bool RecordFile::YearChanged() const {
    return YearlyDataPath(folder_, Today().tm_year + 1900) != path_;
}

RecordFileResult SaveRecordSet(const std::string& path, std::span<const TestRecord> records) {
    if (records.size() > static_cast<std::size_t>(INT32_MAX)) {
        return Failure(RecordFileError::OpenFailed, path, EFBIG);
    }
    return WriteDataImage(path, records.data(), static_cast<std::int32_t>(records.size()),
                          ReplaceMode::CreateOrReplace, RecordFileError::OpenFailed);
}

RecordFileResult ReadDataFile(const std::string& path, RecordArray& records) {
    int openError = 0;
    return ReadRecordsOf(path, ReadMode{.keepDamagedCopy = false}, records, openError);
}
