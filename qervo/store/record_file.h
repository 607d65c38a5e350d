#pragma once
// One data file and its records in memory, mirrored into the file after every
// append. Every write goes to a temporary file in the same folder and replaces
// the old file by rename, so a crash leaves either the old or the new file.
//
// No window: each operation returns what happened (ok, the error and its
// cause); the window layer decides what the operator is told and whether the
// station ends. (The original program's `RecordStore`.)
#include <QObject>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qervo/store/test_record.h"

inline constexpr int kStoreGrowth = 300;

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
    std::optional<DamagedFile> damaged;  // a load that succeeded on a damaged file
    bool ok() const { return error == RecordFileError::None; }
};

struct AppendResult {
    int index = -1;             // the new record's index when `stored` is ok
    RecordFileResult stored;    // GrowFailed or OpenFailed: the record is not in the file
    RecordFileResult snapshot;  // SnapshotFailed: the record is stored all the same
};

class RecordFile : public QObject {
    Q_OBJECT
  public:
    explicit RecordFile(QObject* parent = nullptr);

    // Makes `path` this object's file and loads it; a missing file is created
    // empty. On a wrong mark, too little memory or a file that is there but
    // cannot be read (never created over) the object is left as it was.
    RecordFileResult Load(const std::string& path);
    // Makes `path` this object's file, empty, and writes it.
    RecordFileResult Create(const std::string& path);
    // Appends `record`, rewrites the whole file, then writes the month's
    // snapshot when `monthlySnapshot` is set. Signals recordAppended, then
    // yearEnded when the year of this file has ended (the first test after the
    // turn of the year still goes into the old file).
    AppendResult Append(const TestRecord& record, bool monthlySnapshot);
    // Writes the records over the current file, which must exist.
    RecordFileResult Rewrite() const;
    // The month's snapshot of the records, once a month: the first call of a
    // month replaces the snapshot folder.
    RecordFileResult WriteMonthlySnapshot() const;
    // Forgets the records and the path (the year rollover, before the next load).
    void Release();
    // True when the current file is not this year's.
    bool YearChanged() const;

    const std::vector<TestRecord>& records() const { return records_; }
    std::int32_t count() const { return static_cast<std::int32_t>(records_.size()); }
    std::int32_t capacity() const { return capacity_; }
    // The file's path (its name in upper case for the yearly files); "" before a load.
    const std::string& path() const { return path_; }

    // Tests and benchmarks: the records as they are, without touching the file.
    std::vector<TestRecord>& recordsForTesting() { return records_; }
    void SetCapacityForTesting(std::int32_t capacity) { capacity_ = capacity; }

  signals:
    void recordAppended(int index);
    void yearEnded();

  private:
    std::vector<TestRecord> records_;  // capacity() kept equal to capacity_
    std::int32_t capacity_ = 0;        // count + 300 after a load, grown by 300 when full
    std::string path_;
};

// Writes `records` as a whole data file at `path` (created or truncated).
RecordFileResult SaveRecordSet(const std::string& path, std::span<const TestRecord> records);

// Reads any data file into `records` without making it anyone's current file,
// and writes nothing: a damaged file (shorter than its count, or with a
// negative count) gives its whole records with `damaged` set and no copy
// kept; nothing is read past the file's end. Anything but a plain file (a
// folder, a pipe, a device) is OpenFailed, never waited on. `records` is
// changed only when the result is ok.
RecordFileResult ReadDataFile(const std::string& path, std::vector<TestRecord>& records);
