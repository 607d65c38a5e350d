#include "breath/evidence/breath_record_source.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "breath/store/breath_test_file.h"

namespace {

std::string BreathFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool ReadBreathRecords(const std::string& dataPath, RecordBytes& bytes, std::string& why) {
    auto records = std::make_shared<BreathTestArray>();
    const StoreResult read = ReadBreathFile(dataPath, *records);
    if (!read.ok()) {
        why = read.cause.empty() ? std::string("not a Breath data file") : read.cause;
        return false;
    }
    // The records stay in the store's own array: a year of them is not copied.
    bytes.bytes = {reinterpret_cast<const std::uint8_t*>(records->data()),
                   records->size() * sizeof(BreathTestRecord)};
    bytes.owner = std::move(records);
    return true;
}

// A photo name from the record is taken only as a plain file name: one that
// would lead out of the Photo folder names no photo the chain could vouch for.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::optional<std::string> BreathPhotoOf(const std::string& dataPath,
                                         std::span<const std::uint8_t> bytes) {
    BreathTestRecord record{};
    if (bytes.size() != sizeof record) {
        return std::nullopt;
    }
    std::memcpy(&record, bytes.data(), sizeof record);
    if (record.photoFlag != 1) {
        return std::nullopt;
    }
    const std::string name(record.photoName, strnlen(record.photoName, sizeof record.photoName));
    const std::string photoFolder = BreathFolderOf(BreathFolderOf(dataPath)) + "/Photo/";
    // A flagged record with an unusable name still has a photo: one that can
    // never be found, so the verifier names it instead of passing it over.
    return photoFolder + (IsPlainFileName(name) ? name : std::string("?"));
}

// "BREATH_<year>.DAT", as the station names its yearly files.
bool IsBreathDataFile(const std::string& name) {
    if (name.size() != 15 || name.compare(0, 7, "BREATH_") != 0 ||
        name.compare(11, 4, ".DAT") != 0) {
        return false;
    }
    for (std::size_t i = 7; i < 11; ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

RecordSource BreathRecordSource() {
    return RecordSource{sizeof(BreathTestRecord), ReadBreathRecords, BreathPhotoOf,
                        IsBreathDataFile};
}
