#pragma once
// What an operation on a data file did: ok, or which failure, on which file,
// with the system's reason. The window layer words the message and decides
// whether the station ends.
#include <cstdint>
#include <optional>
#include <string>

enum class StoreError {
    None,
    CreateFailed,   // a missing file could not be created
    OpenFailed,     // the file is there but cannot be read, or cannot be written
    BrokenFile,     // wrong mark or version, or shorter than its header
    NoMemory,       // no memory for the records of a load
    GrowFailed,     // no memory to grow the records in memory for an append
    SnapshotFailed  // a snapshot of the records could not be written
};

// A file shorter than its count, or with a negative count: what could be loaded.
struct DamagedFile {
    std::int32_t countedRecords = 0;
    std::size_t loadedRecords = 0;
    std::string copyPath;  // the damaged file's copy beside it; "" when none could be made
};

struct StoreResult {
    StoreError error = StoreError::None;
    std::string path;                    // the file the operation was about
    std::string cause;                   // the system's reason, when there is one
    int errorNumber = 0;                 // its errno, 0 when none
    std::optional<DamagedFile> damaged;  // a load that succeeded on a damaged file
    bool ok() const { return error == StoreError::None; }
};

StoreResult StoreSuccess(const std::string& path);
// `errorNumber` (when not 0) gives the cause.
StoreResult StoreFailure(StoreError error, const std::string& path, int errorNumber = 0);
// For the log: "cannot be read or written", "is broken", ...
const char* StoreFailureName(StoreError error);
