#pragma once
// One data file and its records in memory, mirrored into the file after every
// append through the shared store engine (StoreFile): the record in place and
// flushed, then the count and flushed; a file changed behind this object's
// back is written again whole, which puts the records back.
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

#include "common/store/store_file.h"
#include "qervo/settings/program_folder.h"
#include "qervo/store/record_array.h"
#include "qervo/store/stored_test.h"

inline constexpr int kStoreGrowth = 300;

// The room a full store of `count` records grows to: by kStoreGrowth at least,
// by half of what it holds for big stores, so that a year of tests causes few
// reallocations whatever the size.
std::int32_t GrownCapacity(std::int32_t count);

// The data file's shape: the count, the mark 1234567890, then the records.
inline constexpr StoreLayout kQervoStoreLayout{
    .headerSize = kDataFileHeaderSize,
    .recordSize = sizeof(TestRecord),
    .countOffset = 0,
    .markOffset = 4,
    .mark = kDataFileMark,
};

using RecordFileError = StoreError;
using RecordFileResult = StoreResult;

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
    std::int32_t pendingCount() const { return count() - file_.durableCount(); }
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
    void MarkDurable();

    RecordArray records_;        // capacity() kept equal to capacity_
    std::int32_t capacity_ = 0;  // count + 300 after a load, GrownCapacity when full
    StoreFile file_{kQervoStoreLayout};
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
