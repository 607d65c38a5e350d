#pragma once
// The chain file beside a data file ("<data file>.chain"): a 32-byte header
// and one 72-byte entry per record, in the data file's order. Entry i holds
// SHA-256 over entry i-1's hash (32 zero bytes before the first), the
// record's bytes, its photo state byte and, when the photo was hashed, the
// photo's SHA-256; and the photo's state and digest themselves, so that a
// replaced photo is told apart from a changed record. All numbers
// little-endian.
//
// Appends keep the data file's own discipline: the entries are written and
// flushed, then the count in the header that takes them in, flushed again;
// a cut leaves the old count with whole entries behind it. No window.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/evidence/sha256.h"
#include "platform/io_outcome.h"

enum class ChainPhoto : std::uint8_t {
    None = 0,     // the record has no photo
    Hashed = 1,   // the photo's digest is in the entry
    Missing = 2,  // the record has a photo, but its file was not there to hash
};

struct ChainHeader {
    char magic[8];  // "STCHAIN1"
    std::int64_t count;
    std::uint32_t recordSize;
    std::uint32_t entrySize;
    std::uint8_t reserved[8];
};
static_assert(sizeof(ChainHeader) == 32);

struct ChainEntry {
    Digest hash;
    Digest photo;  // zeros unless photoState is Hashed
    std::uint8_t photoState;
    std::uint8_t reserved[7];
};
static_assert(sizeof(ChainEntry) == 72);

inline constexpr char kChainMagic[8] = {'S', 'T', 'C', 'H', 'A', 'I', 'N', '1'};

std::string ChainPathOf(const std::string& dataPath);
std::string HeadPathOf(const std::string& dataPath);

// The hash of one entry: over `previous`, the record and the photo fields of `entry`.
Digest ChainStep(Sha256& sha, const Digest& previous, std::span<const std::uint8_t> record,
                 const ChainEntry& entry);

// The entry for `record` after `previous`: its photo hashed from `photoPath`
// when given (Missing when that file cannot be read).
ChainEntry EntryFor(Sha256& sha, const Digest& previous, std::span<const std::uint8_t> record,
                    const std::optional<std::string>& photoPath);

// Entries read from a file go straight into memory that is not zeroed first
// (a year's chain is tens of megabytes).
template <typename T>
struct UnzeroedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <typename U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};
using ChainEntries = std::vector<ChainEntry, UnzeroedAllocator<ChainEntry>>;

// A chain file as it lies on disk.
struct ChainContents {
    std::int64_t counted = 0;  // the header's count
    std::uint32_t recordSize = 0;
    ChainEntries entries;  // the whole entries present, at most `counted`
};

enum class ChainReadError { None, Missing, Unreadable, NotAChain };

struct ChainRead {
    ChainReadError error = ChainReadError::None;
    std::string cause;
    bool ok() const { return error == ChainReadError::None; }
};

// Reads a chain file; never more entries than its count or its size allow.
ChainRead ReadChain(const std::string& chainPath, ChainContents& contents);

// Reads entries [first, first + count) of a chain, no further than its count
// and its whole entries: `entries` may come back shorter.
ChainRead ReadChainEntries(const std::string& chainPath, std::int64_t first, std::int64_t count,
                           std::vector<ChainEntry>& entries);

// The chain file of one data file, open for appends.
class ChainAppender {
  public:
    ~ChainAppender();
    ChainAppender(const ChainAppender&) = delete;
    ChainAppender& operator=(const ChainAppender&) = delete;

    // Opens the chain at `chainPath`, or creates it empty when `createMissing`
    // and there is none. Refuses a chain for records of another size.
    static std::unique_ptr<ChainAppender> Open(const std::string& chainPath,
                                               std::uint32_t recordSize, bool createMissing,
                                               ChainRead& outcome);

    std::int64_t count() const { return count_; }
    // The hash of the last entry; zeros for an empty chain.
    const Digest& last() const { return last_; }
    // Entry `index` (below count()) read back from the file.
    IoOutcome EntryAt(std::int64_t index, ChainEntry& entry) const;
    // Whether `chainPath` still names the file this object has open (a
    // backup moves the Data folder away, and a new chain begins there).
    bool StillAt(const std::string& chainPath) const;
    // Appends whole entries: written, flushed, then counted, flushed.
    IoOutcome Append(std::span<const ChainEntry> entries);

  private:
    ChainAppender(int fd, std::int64_t count, const Digest& last);
    int fd_;
    std::int64_t count_;
    Digest last_;
};
