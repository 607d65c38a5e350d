/*
 * Supplies the functions through which the evidence code reads yearly data files, finds a record's
 * photo and recognises a data file by name. Records are handed on as raw bytes, and a single
 * record's bytes come back to QervoPhotoOf, which works out the station folder from the data
 * file's path.
 */
#include "qervo/evidence/qervo_record_source.h"

#include <cctype>
#include <cstring>

#include "qervo/camera/photo_paths.h"
#include "qervo/store/record_file.h"

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool ReadQervoRecords(const std::string& dataPath, RecordBytes& bytes, std::string& why) {
    auto records = std::make_shared<RecordArray>();
    const RecordFileResult read = ReadDataFile(dataPath, *records);
    if (!read.ok()) {
        why = read.cause.empty() ? std::string("not a data file") : read.cause;
        return false;
    }
    // The records stay in the store's own array: a year of them is not copied.
    bytes.bytes = {reinterpret_cast<const std::uint8_t*>(records->data()),
                   records->size() * sizeof(TestRecord)};
    // The shared owner keeps the array alive for as long as the bytes are used. It is moved only
    // after the pointer and size are taken, as records is null afterwards.
    bytes.owner = std::move(records);
    return true;
}

std::optional<std::string> QervoPhotoOf(const std::string& dataPath,
                                        std::span<const std::uint8_t> bytes) {
    TestRecord record{};
    if (bytes.size() != sizeof record) {
        return std::nullopt;
    }
    // Copied out because a byte span need not be aligned for a TestRecord.
    std::memcpy(&record, bytes.data(), sizeof record);
    if (record.photoFlag != 1) {
        return std::nullopt;
    }
    return PhotoPathOf(StationFolderOf(dataPath), record);
}

// "QERVO_<year>.DAT", as the station names its yearly files.
bool IsYearlyDataFile(const std::string& name) {
    // Six characters of prefix, four digits and four of extension make 14; checking the length
    // first keeps the fixed positions below in range.
    if (name.size() != 14 || name.compare(0, 6, "QERVO_") != 0 ||
        name.compare(10, 4, ".DAT") != 0) {
        return false;
    }
    for (std::size_t i = 6; i < 10; ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

ProgramFolder StationFolderOf(const std::string& dataPath) {
    // Drops the file name, then the Data folder: "/q/Data/QERVO_2024.DAT" gives "/q/Data", then
    // "/q".
    return ProgramFolder(FolderOf(FolderOf(dataPath)));
}

RecordSource QervoRecordSource() {
    return RecordSource{sizeof(TestRecord), ReadQervoRecords, QervoPhotoOf, IsYearlyDataFile};
}
