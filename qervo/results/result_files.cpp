/*
 * Turns the store's read result into the dialog's answer: a refusal carries only a message, while
 * a load carries the records and, for a damaged file, a message as well.
 */
#include "qervo/results/result_files.h"

#include "qervo/store/record_file.h"

namespace {

// `ok` keeps its default of false, and the fresh result drops whatever the read had already put
// into the record array.
LoadedRecords Refused(std::string message) {
    LoadedRecords loaded;
    loaded.message = std::move(message);
    return loaded;
}

std::string DamagedText(const std::string& path, const DamagedFile& damaged) {
    return path + " is damaged: its header counts " + std::to_string(damaged.countedRecords) +
           " records, " + std::to_string(damaged.loadedRecords) + " whole records could be loaded.";
}

}  // namespace

LoadedRecords LoadResultFile(const std::string& path) {
    LoadedRecords loaded;
    const RecordFileResult read = ReadDataFile(path, loaded.records);
    switch (read.error) {
        case RecordFileError::None:
            break;
        case RecordFileError::BrokenFile:
            return Refused(path + " is broken data file");
        case RecordFileError::NoMemory:
            return Refused("Data buffer memory allocation fail");
        default:
            return Refused(path + " file open fail.");
    }
    loaded.ok = true;
    // Damage is no refusal: `ok` is already true here, so a caller has to look at the message even
    // after success.
    if (read.damaged) {
        loaded.message = DamagedText(path, *read.damaged);
    }
    return loaded;
}

bool SaveResultFile(const std::string& path, std::span<const TestRecord> records) {
    return SaveRecordSet(path, records).ok();
}
