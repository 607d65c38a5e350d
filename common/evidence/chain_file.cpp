/*
 * Records are hashed into a chain of fixed-size entries, kept on disk as raw structs behind a
 * counted header. EntryFor builds an entry and takes its hash from ChainStep;
 * ChainAppender::Append then puts finished entries behind the last counted one. Both readers and
 * ChainAppender::Open pass the header through HeaderIsSound and find entries with EntryOffset, and
 * the header's count decides which entries exist. The appender keeps that count and the last hash
 * in memory, so a caller takes last(), builds the next entry from it, and only then appends.
 */
#include "common/evidence/chain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/safe_file.h"

// Headers and entries go to and from the file exactly as they lie in memory, so the format's
// little-endian numbers need a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

// Entry 0 starts at byte 32 and entry 2 at 32 + 2 * 72 = 176. Given a count instead of an index,
// the result is the smallest file size that holds that many entries, which is how Open uses it.
off_t EntryOffset(std::int64_t index) {
    return static_cast<off_t>(sizeof(ChainHeader)) +
           static_cast<off_t>(index) * static_cast<off_t>(sizeof(ChainEntry));
}

// The count and the reserved bytes stay zero from the value initialisation.
ChainHeader EmptyHeader(std::uint32_t recordSize) {
    ChainHeader header{};
    std::memcpy(header.magic, kChainMagic, sizeof header.magic);
    header.recordSize = recordSize;
    header.entrySize = sizeof(ChainEntry);
    return header;
}

// Judges the header's own fields only. A sound header can still count more entries than the file
// holds, so each caller compares the count with the file's size itself.
bool HeaderIsSound(const ChainHeader& header) {
    return std::memcmp(header.magic, kChainMagic, sizeof header.magic) == 0 && header.count >= 0 &&
           header.entrySize == sizeof(ChainEntry) && header.recordSize > 0 &&
           header.recordSize <= 4096;
}

ChainRead Refused(ChainReadError error, std::string cause) {
    return ChainRead{error, std::move(cause)};
}

// Takes the error number as an argument, so the caller must pass errno before another call can
// change it. Only ENOENT becomes Missing; other numbers become Unreadable.
ChainRead RefusedNow(int errorNumber) {
    return Refused(errorNumber == ENOENT ? ChainReadError::Missing : ChainReadError::Unreadable,
                   std::strerror(errorNumber));
}

}  // namespace

std::string ChainPathOf(const std::string& dataPath) {
    return dataPath + ".chain";
}

std::string HeadPathOf(const std::string& dataPath) {
    return dataPath + ".head";
}

// Both branches hash the same bytes in the same order: previous hash, record, state byte, then the
// photo digest if there is one. A change to one branch must be made in the other, or the hash rule
// would depend on the record's size.
Digest ChainStep(Sha256& sha, const Digest& previous, std::span<const std::uint8_t> record,
                 const ChainEntry& entry) {
    const bool photo = entry.photoState == static_cast<std::uint8_t>(ChainPhoto::Hashed);
    // The message laid out whole and hashed in one call: the verifier hashes
    // a million of them, and each call into the digest costs more than a block.
    std::uint8_t message[32 + 256 + 1 + 32];
    // The longest message on this path is 32 + 256 + 1 + 32 = 321 bytes, which fills the buffer
    // exactly. Longer records are fed to the digest in pieces below.
    if (record.size() <= 256) {
        std::size_t size = 0;
        std::memcpy(message, previous.data(), previous.size());
        size += previous.size();
        std::memcpy(message + size, record.data(), record.size());
        size += record.size();
        message[size++] = entry.photoState;
        // Without a hashed photo only the state byte goes in, and that byte alone makes None and
        // Missing give different hashes.
        if (photo) {
            std::memcpy(message + size, entry.photo.data(), entry.photo.size());
            size += entry.photo.size();
        }
        return sha.Of(message, size);
    }
    sha.Begin();
    sha.Add(previous.data(), previous.size());
    sha.Add(record.data(), record.size());
    sha.Add(&entry.photoState, 1);
    if (photo) {
        sha.Add(entry.photo.data(), entry.photo.size());
    }
    return sha.Finish();
}

ChainEntry EntryFor(Sha256& sha, const Digest& previous, std::span<const std::uint8_t> record,
                    const std::optional<std::string>& photoPath) {
    // Zeroed, so a record without a photo path keeps photoState None and an all-zero photo digest.
    ChainEntry entry{};
    if (photoPath) {
        entry.photoState = static_cast<std::uint8_t>(
            HashFile(*photoPath, entry.photo).ok() ? ChainPhoto::Hashed : ChainPhoto::Missing);
        // Clears whatever a failed HashFile may have left, so that the digest is zeros unless the
        // state is Hashed.
        if (entry.photoState != static_cast<std::uint8_t>(ChainPhoto::Hashed)) {
            entry.photo = Digest{};
        }
    }
    // Comes last because the hash covers the photo fields set above.
    entry.hash = ChainStep(sha, previous, record, entry);
    return entry;
}

ChainRead ReadChain(const std::string& chainPath, ChainContents& contents) {
    PlainFileRead opened;
    const int fd = OpenPlainFile(chainPath, opened);
    if (fd < 0) {
        if (opened.error == PlainFileError::NotAFile) {
            return Refused(ChainReadError::NotAChain, "not a plain file");
        }
        return RefusedNow(opened.errorNumber);
    }
    ChainHeader header{};
    struct stat info {};
    // Up to this point `contents` is untouched, so a refused header leaves the caller's values as
    // they were.
    if (!ReadFullyAt(fd, &header, sizeof header, 0) || !HeaderIsSound(header) ||
        fstat(fd, &info) != 0) {
        close(fd);
        return Refused(ChainReadError::NotAChain, "no chain header");
    }
    // Only the whole entries the file holds, and never more than it counts.
    const auto held = static_cast<std::int64_t>(info.st_size > EntryOffset(0)
                                                    ? (info.st_size - EntryOffset(0)) /
                                                          static_cast<off_t>(sizeof(ChainEntry))
                                                    : 0);
    // A file of 186 bytes has 154 behind the header, so two whole entries and 10 spare bytes. With
    // a count of 5, two entries are read while `counted` stays 5, which lets the caller see the
    // shortfall.
    const std::int64_t wanted = std::min(held, header.count);
    contents.counted = header.count;
    contents.recordSize = header.recordSize;
    contents.entries.resize(static_cast<std::size_t>(wanted));
    const bool read =
        ReadFullyAt(fd, contents.entries.data(),
                    static_cast<std::size_t>(wanted) * sizeof(ChainEntry), EntryOffset(0));
    close(fd);
    if (!read) {
        // The resized entries were never zeroed, so after a failed read they hold nothing usable.
        contents.entries.clear();
        return Refused(ChainReadError::Unreadable, "read failed");
    }
    return {};
}

ChainRead ReadChainEntries(const std::string& chainPath, std::int64_t first, std::int64_t count,
                           std::vector<ChainEntry>& entries) {
    entries.clear();
    PlainFileRead opened;
    const int fd = OpenPlainFile(chainPath, opened);
    if (fd < 0) {
        return opened.error == PlainFileError::NotAFile
                   ? Refused(ChainReadError::NotAChain, "not a plain file")
                   : RefusedNow(opened.errorNumber);
    }
    ChainHeader header{};
    struct stat info {};
    // A negative `first` or `count` is refused here, before either reaches the offset arithmetic.
    if (!ReadFullyAt(fd, &header, sizeof header, 0) || !HeaderIsSound(header) ||
        fstat(fd, &info) != 0 || first < 0 || count < 0) {
        close(fd);
        return Refused(ChainReadError::NotAChain, "no chain header");
    }
    const auto held = static_cast<std::int64_t>(info.st_size > EntryOffset(0)
                                                    ? (info.st_size - EntryOffset(0)) /
                                                          static_cast<off_t>(sizeof(ChainEntry))
                                                    : 0);
    // With 10 entries held, a count of 8, `first` 6 and `count` 5, the end is min(10, 8, 11) = 8
    // and two entries are read. A range starting at or past the end is no error: it succeeds with
    // `entries` empty.
    const std::int64_t end = std::min({held, header.count, first + count});
    if (end > first) {
        entries.assign(static_cast<std::size_t>(end - first), ChainEntry{});
        if (!ReadFullyAt(fd, entries.data(), entries.size() * sizeof(ChainEntry),
                         EntryOffset(first))) {
            entries.clear();
            close(fd);
            return Refused(ChainReadError::Unreadable, "read failed");
        }
    }
    close(fd);
    return {};
}

ChainAppender::ChainAppender(int fd, std::int64_t count, const Digest& last)
    : fd_(fd), count_(count), last_(last) {}

ChainAppender::~ChainAppender() {
    close(fd_);
}

std::unique_ptr<ChainAppender> ChainAppender::Open(const std::string& chainPath,
                                                   std::uint32_t recordSize, bool createMissing,
                                                   ChainRead& outcome) {
    outcome = {};
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting on a FIFO. The S_ISREG check below then turns away whatever is not a regular
    // file.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = open(chainPath.c_str(), flags);
    if (fd < 0 && errno == ENOENT && createMissing) {
        // Made whole under a temporary name, then put in place.
        const ChainHeader empty = EmptyHeader(recordSize);
        const FileChunk image[] = {{&empty, sizeof empty}};
        if (const IoOutcome made =
                ReplaceFileContents(chainPath, image, ReplaceMode::CreateOrReplace);
            !made.ok()) {
            outcome = RefusedNow(made.errorNumber);
            return nullptr;
        }
        // Opened by name again, since the replacement put a new file there; the checks below apply
        // to it as to an existing one.
        fd = open(chainPath.c_str(), flags);
    }
    if (fd < 0) {
        outcome = RefusedNow(errno);
        return nullptr;
    }
    ChainHeader header{};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !ReadFullyAt(fd, &header, sizeof header, 0) || !HeaderIsSound(header) ||
        header.recordSize != recordSize) {
        close(fd);
        outcome = Refused(ChainReadError::NotAChain, "not a chain for these records");
        return nullptr;
    }
    // Only a file that is too short is refused. Bytes beyond the counted entries may remain from
    // an append cut off before its count was written, and the next Append writes over them.
    if (info.st_size < EntryOffset(header.count)) {
        close(fd);
        outcome = Refused(ChainReadError::NotAChain, "shorter than its count");
        return nullptr;
    }
    // Stays zero for an empty chain, which gives the first entry the 32 zero bytes it is hashed
    // after.
    Digest last{};
    ChainEntry entry{};
    if (header.count > 0 && !ReadFullyAt(fd, &entry, sizeof entry, EntryOffset(header.count - 1))) {
        close(fd);
        outcome = Refused(ChainReadError::Unreadable, "read failed");
        return nullptr;
    }
    if (header.count > 0) {
        last = entry.hash;
    }
    // The object owns the descriptor from here and closes it in its destructor; each refusal above
    // had to close it itself. The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<ChainAppender>(new ChainAppender(fd, header.count, last));
}

// Compares device and inode, so a new file under the same name is told from the open one. A
// missing path, or a symbolic link put in its place, also gives false.
bool ChainAppender::StillAt(const std::string& chainPath) const {
    struct stat open {};
    struct stat named {};
    return fstat(fd_, &open) == 0 && lstat(chainPath.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Bounded by the count in memory, so bytes lying behind the counted entries are never returned as
// an entry.
IoOutcome ChainAppender::EntryAt(std::int64_t index, ChainEntry& entry) const {
    if (index < 0 || index >= count_) {
        return IoOutcome::Failed(EINVAL);
    }
    return ReadFullyAt(fd_, &entry, sizeof entry, EntryOffset(index)) ? IoOutcome::Done()
                                                                      : IoOutcome::Failed(EIO);
}

// With a count of 5, three new entries go to byte 32 + 5 * 72 = 392, and the count then becomes 8.
// The caller must have linked them already, the first to last() and each later one to the entry
// before it; nothing here checks that.
IoOutcome ChainAppender::Append(std::span<const ChainEntry> entries) {
    if (entries.empty()) {
        return IoOutcome::Done();
    }
    IoOutcome written =
        WriteFullyAt(fd_, entries.data(), entries.size_bytes(), EntryOffset(count_));
    // The entries must be on disk before the count is written, or a power cut could leave a count
    // that takes in entries never stored.
    if (written.ok() && fdatasync(fd_) != 0) {
        written = IoOutcome::FailedNow();
    }
    const std::int64_t newCount = count_ + static_cast<std::int64_t>(entries.size());
    if (written.ok()) {
        written = WriteFullyAt(fd_, &newCount, sizeof newCount, offsetof(ChainHeader, count));
    }
    if (written.ok() && fdatasync(fd_) != 0) {
        written = IoOutcome::FailedNow();
    }
    // On failure the count and last hash in memory stay as they were, so another Append writes to
    // the same place.
    if (written.ok()) {
        count_ = newCount;
        last_ = entries.back().hash;
    }
    return written;
}
