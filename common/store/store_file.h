#pragma once
// The disk side of a data file of fixed-size records (see StoreLayout). An
// append writes the new record at its place in the file, flushes it, then
// writes the count in the header and flushes again, so a crash leaves either
// the old or the new count with every record it covers whole. When the file
// on disk is no longer as this object left it (replaced, damaged or grown by
// something else), or more than one record waits, the whole file is written
// again through a temporary file and a rename, which puts the records back.
//
// Reading never trusts the header: the count is bounded by what the file
// holds, a wrong mark or version is refused, anything but a plain file is
// refused without waiting on it, and a damaged file keeps a copy beside it
// before anything writes over it. No window, no log: each operation returns
// what happened.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/store/mapped_storage.h"
#include "common/store/store_layout.h"
#include "common/store/store_result.h"
#include "platform/safe_file.h"

// How a data file is read: as a store's own file (a damaged one is kept as a
// copy before the next rewrite goes over it), or only looked at.
struct StoreReadMode {
    std::size_t spare = 0;        // records of room reserved beyond what the file holds
    bool keepDamagedCopy = true;  // false: nothing is written beside the file
};

// Room for the records of a read: reserves room for `records` records in all
// (throwing std::bad_alloc when it cannot) and returns the bytes after the
// records already held.
using RecordRoom = std::function<std::span<std::byte>(std::size_t records)>;

struct StoreRead {
    StoreResult result;
    std::size_t loaded = 0;  // whole records read into the room
    int openError = 0;       // the open's errno (ENOENT: no file)
};

// Reads the data file at `path` into `room`. A missing file is OpenFailed with
// openError ENOENT.
StoreRead ReadStoreFile(const std::string& path, const StoreLayout& layout,
                        const StoreReadMode& mode, const RecordRoom& room);

// Reads `path` into `records` (changed only when the read is ok).
template <class Record>
StoreRead ReadStoreFileInto(const std::string& path, const StoreLayout& layout,
                            const StoreReadMode& mode, MappedArray<Record>& records) {
    MappedArray<Record> read;
    StoreRead outcome = ReadStoreFile(path, layout, mode, [&read](std::size_t wanted) {
        read.reserve(wanted);
        const std::span<Record> spare = read.spare();
        return std::as_writable_bytes(spare);
    });
    if (outcome.result.ok()) {
        read.CommitAppended(outcome.loaded);
        records = std::move(read);
    }
    return outcome;
}

// Writes a whole data file of `count` records at `path`; a failure is `onFailure`.
StoreResult WriteStoreImage(const std::string& path, const StoreLayout& layout,
                            const std::byte* records, std::int32_t count, ReplaceMode mode,
                            StoreError onFailure);

// One data file as a store keeps it: its path, how many records its header
// counts as last written, and which file that was.
class StoreFile {
  public:
    explicit StoreFile(const StoreLayout& layout) : layout_(layout) {}

    const StoreLayout& layout() const { return layout_; }
    const std::string& path() const { return path_; }
    std::int32_t durableCount() const { return durableCount_; }

    // `path` is now this object's file, its header counting `durableCount`
    // records (as just read or written).
    void Adopt(const std::string& path, std::int32_t durableCount);
    // Writes an empty file at `path` (created or replaced) and adopts it.
    StoreResult Create(const std::string& path);
    // Brings the file up to `records[0, count)`: the records past the durable
    // count are written, one in place, more (or a file changed behind this
    // object's back) by a whole rewrite. Every record reaches the disk here.
    StoreResult Append(const std::byte* records, std::int32_t count);
    // Writes the whole file anew with `records[0, count)`; ExistingOnly: the
    // file must be there.
    StoreResult Rewrite(const std::byte* records, std::int32_t count, ReplaceMode mode);
    // Forgets the file (before another is loaded).
    void Release();

  private:
    bool FileIsAsLeft(int fd) const;
    StoreResult AppendOne(int fd, const std::byte* records, std::int32_t count);
    void NoteFileIdentity();

    StoreLayout layout_;
    std::string path_;
    std::int32_t durableCount_ = 0;
    std::uint64_t fileDevice_ = 0;
    std::uint64_t fileInode_ = 0;
};
