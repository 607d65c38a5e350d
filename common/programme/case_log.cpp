/*
 * Keeps an append-only file of fixed-size entries behind a 16-byte header, with the same entries
 * held in memory. CaseLog::Open takes the descriptor, creates or checks the header and loads the
 * entries it counts. Append then writes at the place given by the size of entries_, so that vector
 * and the count in the file have to agree; it needs a successful Open first. ReadCaseLogFile runs
 * the same checks through a descriptor of its own and closes it again.
 */
#include "common/programme/case_log.h"
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t kEntrySize = sizeof(CaseLogEntry);

struct CaseLogHeader {
    char magic[8];
    std::uint32_t count;
    std::uint32_t entrySize;
};
static_assert(sizeof(CaseLogHeader) == kCaseLogHeaderSize);

// Entry 0 starts at byte 16 and entry 1 at byte 272. For a count of N this is both the place of
// the next entry and the smallest size the file can have, and Append and ReadEntries each rely on
// one of these.
off_t EntryOffset(std::size_t index) {
    return static_cast<off_t>(kCaseLogHeaderSize + index * kEntrySize);
}

IoOutcome SyncData(int fd) {
    return fdatasync(fd) == 0 ? IoOutcome::Done() : IoOutcome::FailedNow();
}

// Writes the whole header, not the count alone, so that creating a log and appending to it share
// one path. Success is returned only once the header is flushed.
IoOutcome WriteCount(int fd, std::uint32_t count) {
    CaseLogHeader header{};
    std::memcpy(header.magic, kCaseLogMagic, sizeof header.magic);
    header.count = count;
    header.entrySize = kEntrySize;
    IoOutcome written = WriteFullyAt(fd, &header, sizeof header, 0);
    return written.ok() ? SyncData(fd) : written;
}

// The entries of an open case log of `size` bytes.
CaseLogOpen ReadEntries(int fd, std::uint64_t size, std::vector<CaseLogEntry>& entries) {
    CaseLogOpen result;
    CaseLogHeader header{};
    // The entries are read straight into CaseLogEntry objects, so a header with another entry size
    // has to be refused before their bytes are used.
    if (size < sizeof header || !ReadFullyAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.magic, kCaseLogMagic, sizeof header.magic) != 0 ||
        header.entrySize != kEntrySize) {
        result.damage = "not a case log (its header is not the case log's)";
        return result;
    }
    // Tested before the resize below: it bounds the allocation at 2^20 entries of 256 bytes, or
    // 256 MiB, whatever the header says.
    if (header.count > kMaxCaseLogEntries) {
        result.damage = "counts more entries than a case log may hold";
        return result;
    }
    // A count of 3 needs 16 + 3 * 256 = 784 bytes. A longer file passes, and what lies past the
    // count is not read.
    if (size < static_cast<std::uint64_t>(EntryOffset(header.count))) {
        result.damage = "shorter than its count of " + std::to_string(header.count) +
                        " entries: the file was cut or damaged";
        return result;
    }
    entries.resize(header.count);
    if (header.count > 0 &&
        !ReadFullyAt(fd, entries.data(), header.count * std::size_t{kEntrySize}, EntryOffset(0))) {
        result.io = IoOutcome::FailedNow();
    }
    return result;
}

}  // namespace

CaseLogOpen ReadCaseLogFile(const std::string& path, std::vector<CaseLogEntry>& entries) {
    CaseLogOpen result;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.io = IoOutcome::FailedNow();
        return result;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        result.io = IoOutcome::FailedNow();
    } else if (!S_ISREG(info.st_mode)) {
        result.damage = "not a plain file";
    } else {
        // Read into a local vector first, since a failed read can leave it resized but only partly
        // filled.
        std::vector<CaseLogEntry> read;
        result = ReadEntries(fd, static_cast<std::uint64_t>(info.st_size), read);
        if (result.ok()) {
            entries = std::move(read);
        }
    }
    close(fd);
    return result;
}

// The source is left with fd_ at -1, so its destructor does not close the descriptor now held
// here.
CaseLog::CaseLog(CaseLog&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      entries_(std::move(other.entries_)) {}

CaseLog& CaseLog::operator=(CaseLog&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        entries_ = std::move(other.entries_);
    }
    return *this;
}

CaseLog::~CaseLog() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

CaseLogOpen CaseLog::Open(const std::string& path) {
    CaseLogOpen result;
    // Never through a link, never waiting on a pipe; a new log is its owner's alone.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.io = IoOutcome::FailedNow();
        return result;
    }
    auto refuse = [&](const std::string& why) {
        close(fd);
        result.damage = why;
        return result;
    };
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // Set before close(), which may itself change errno.
        result.io = IoOutcome::FailedNow();
        close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        return refuse("not a plain file");
    }
    std::vector<CaseLogEntry> entries;
    // Size zero is a file just created or one left empty earlier; both get a header with a count
    // of 0. Any other size has to pass ReadEntries.
    if (info.st_size == 0) {
        const IoOutcome created = WriteCount(fd, 0);
        if (!created.ok()) {
            result.io = created;
            close(fd);
            return result;
        }
    } else {
        result = ReadEntries(fd, static_cast<std::uint64_t>(info.st_size), entries);
        if (!result.ok()) {
            close(fd);
            return result;
        }
    }
    // The former log is given up only here; each failure above returns with fd_, path_ and
    // entries_ unchanged.
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
    path_ = path;
    entries_ = std::move(entries);
    return result;
}

IoOutcome CaseLog::Append(const CaseLogEntry& entry) {
    if (fd_ < 0) {
        return IoOutcome::Failed(EBADF);
    }
    const auto count = static_cast<std::uint32_t>(entries_.size());
    if (count >= kMaxCaseLogEntries) {
        return IoOutcome::Failed(EFBIG);
    }
    // The entry in its place, flushed; then the count that takes it in, flushed.
    IoOutcome written = WriteFullyAt(fd_, &entry, sizeof entry, EntryOffset(count));
    if (written.ok()) {
        written = SyncData(fd_);
    }
    if (written.ok()) {
        written = WriteCount(fd_, count + 1);
    }
    // After a failure the size of entries_ is unchanged, so the next Append writes to the same
    // place again.
    if (written.ok()) {
        entries_.push_back(entry);
    }
    return written;
}
