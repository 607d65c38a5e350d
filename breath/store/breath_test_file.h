#pragma once
// The Breath station's tests of one year: the records in memory and their data
// file, mirrored after every append by the shared store engine (the record
// written in place and flushed, then the count and flushed). A record that
// cannot be written stays in memory as pending; the next append, FlushPending
// and the station's exit write it. A damaged file is loaded with a copy kept
// beside it; one with a wrong mark or version, or anything but a plain file,
// is refused and never written over.
#include <cstdint>
#include <span>
#include <string>

#include "breath/store/breath_test_record.h"
#include "common/store/mapped_storage.h"
#include "common/store/store_file.h"

using BreathTestArray = MappedArray<BreathTestRecord>;

// baseFolder (ending with '/') + "Data/BREATH_<year>.DAT".
std::string BreathYearlyPath(const std::string& baseFolder, int year);

struct BreathAppend {
    int index = -1;      // the new record's index; -1 when memory ran out
    StoreResult stored;  // OpenFailed: the record is kept in memory, pending
};

class BreathTestFile {
  public:
    // Makes `path` this object's file and loads it; a missing file is created
    // empty (with the Data folder). A file that is there and refused is never
    // created over: the object is left as it was.
    StoreResult Load(const std::string& path);
    // Appends `record` and writes it with any pending ones.
    BreathAppend Append(const BreathTestRecord& record);
    // Writes the pending records (a retry, or the station's exit).
    StoreResult FlushPending();

    std::int32_t pendingCount() const { return count() - file_.durableCount(); }
    std::int32_t count() const { return static_cast<std::int32_t>(records_.size()); }
    const BreathTestArray& records() const { return records_; }
    const std::string& path() const { return file_.path(); }
    bool loaded() const { return !file_.path().empty(); }

  private:
    BreathTestArray records_;
    StoreFile file_{kBreathStoreLayout};
};

// Reads any Breath data file without making it anyone's file, writing
// nothing; `records` is changed only when the result is ok.
StoreResult ReadBreathFile(const std::string& path, BreathTestArray& records);
// Writes `records` as a whole Breath data file at `path` (created or replaced).
StoreResult SaveBreathFile(const std::string& path, std::span<const BreathTestRecord> records);
