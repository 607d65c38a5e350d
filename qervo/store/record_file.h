#pragma once
// One data file and its records in memory, mirrored into the file after every
// append. An append writes the new record at its place in the file, flushes it,
// then writes the count in the header and flushes again, so a crash leaves
// either the old or the new count with every record it covers whole. When the
// header on disk no longer holds the count this object last wrote (the file was
// replaced or damaged by something else), the whole file is written again
// through a temporary file and a rename, which puts the records back.
//
// A record that cannot be written (full or read-only volume, no permission, an
// I/O error) stays in memory as pending; the next append, FlushPending and the
// station's exit write it.
//
// No window: each operation returns what happened (ok, the error and its
// cause); the window layer decides what the operator is told and whether the
// station ends.
#include <QObject>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qervo/settings/program_folder.h"
#include "qervo/store/record_array.h"
#include "qervo/store/stored_test.h"

inline constexpr int kStoreGrowth = 300;

// The room a full store of `count` records grows to: by kStoreGrowth at least,
// by half of what it holds for big stores, so that a year of tests causes few
// reallocations whatever the size.
std::int32_t GrownCapacity(std::int32_t count);

enum class RecordFileError {
    None,
    CreateFailed,   // a missing file could not be created
    OpenFailed,     // the file is there but cannot be read, or cannot be written
    BrokenFile,     // wrong mark, or shorter than its header
    NoMemory,       // no memory for the records of a load
    GrowFailed,     // no memory to grow by kStoreGrowth for an append
    SnapshotFailed  // the monthly snapshot could not be written
};

// A file shorter than its count, or with a negative count: what could be loaded.
struct DamagedFile {
    std::int32_t countedRecords = 0;
    std::size_t loadedRecords = 0;
    std::string copyPath;  // the damaged file's copy beside it; "" when none could be made
};

struct RecordFileResult {
    RecordFileError error = RecordFileError::None;
    std::string path;                    // the file the operation was about
    std::string cause;                   // the system's reason, when there is one
    int errorNumber = 0;                 // its errno, 0 when none
    std::optional<DamagedFile> damaged;  // a load that succeeded on a damaged file
    bool ok() const { return error == RecordFileError::None; }
};

struct AppendResult {
    int index = -1;             // the new record's index; -1 only when GrowFailed
    RecordFileResult stored;    // OpenFailed: the record is kept in memory, pending
    RecordFileResult snapshot;  // SnapshotFailed: the record is stored all the same
};

class RecordFile : public QObject {
    Q_OBJECT
  public:
    // The station's program folder holds the yearly data files and the
    // monthly snapshots.
    explicit RecordFile(ProgramFolder folder, QObject* parent = nullptr);

    // Makes `path` this object's file and loads it; a missing file is created
    // empty. On a wrong mark, too little memory or a file that is there but
    // cannot be read (never created over) the object is left as it was.
    RecordFileResult Load(const std::string& path);
    // Makes `path` this object's file, empty, and writes it.
    RecordFileResult Create(const std::string& path);
    // Appends `record` and writes it with any pending ones (in place, or the
    // whole file when the header was changed behind this object's back), then
    // writes the month's snapshot when `monthlySnapshot` is set. Signals
    // recordAppended for each record once it is durable, then yearEnded when
    // the year of this file has ended and nothing is pending (the first test
    // after the turn of the year still goes into the old file).
    AppendResult Append(const TestRecord& record, bool monthlySnapshot);
    // Writes the pending records (a retry, or the station's exit).
    RecordFileResult FlushPending();
    // Records in memory that the file does not hold yet.
    std::int32_t pendingCount() const { return count() - durableCount_; }
    // Writes the records over the current file, which must exist.
    RecordFileResult Rewrite();
    // The month's snapshot of the records, once a month: the first call of a
    // month replaces the snapshot folder.
    RecordFileResult WriteMonthlySnapshot() const;
    // Forgets the records and the path (the year rollover, before the next load).
    void Release();
    // True when the current file is not this year's.
    bool YearChanged() const;

    const RecordArray& records() const { return records_; }
    std::int32_t count() const { return static_cast<std::int32_t>(records_.size()); }
    std::int32_t capacity() const { return capacity_; }
    // The file's path (its name in upper case for the yearly files); "" before a load.
    const std::string& path() const { return path_; }
    // The program folder this object's yearly files and snapshots lie in.
    const ProgramFolder& folder() const { return folder_; }

    // Tests and benchmarks: the records as they are, without touching the file.
    RecordArray& recordsForTesting() { return records_; }
    void SetCapacityForTesting(std::int32_t capacity) { capacity_ = capacity; }

  signals:
    void recordAppended(int index);
    void yearEnded();

  private:
    // The header, the file's identity and its length still as this object left them.
    bool FileIsAsLeft(int fd) const;
    RecordFileResult AppendInPlace();
    RecordFileResult RewriteWhole(bool createMissing);
    void NoteFileIdentity();
    void MarkDurable();

    RecordArray records_;            // capacity() kept equal to capacity_
    std::int32_t capacity_ = 0;      // count + 300 after a load, GrownCapacity when full
    std::int32_t durableCount_ = 0;  // records the file's header counts, as last written
    std::uint64_t fileDevice_ = 0;   // the file this object last wrote or read
    std::uint64_t fileInode_ = 0;
    std::string path_;
    ProgramFolder folder_;
};

// Writes `records` as a whole data file at `path` (created or truncated).
RecordFileResult SaveRecordSet(const std::string& path, std::span<const TestRecord> records);

// Reads any data file into `records` without making it anyone's current file,
// and writes nothing: a damaged file (shorter than its count, or with a
// negative count) gives its whole records with `damaged` set and no copy
// kept; nothing is read past the file's end. Anything but a plain file (a
// folder, a pipe, a device) is OpenFailed, never waited on. `records` is
// changed only when the result is ok.
RecordFileResult ReadDataFile(const std::string& path, RecordArray& records);
