/*
 * Keeps one year's breath tests in an array and mirrors them to a data file. Load reads the file
 * or creates it, and Append adds to the array first and then lets FlushPending write whatever the
 * file lacks. The difference between the array's size and the store file's durable count is the
 * pending count, so a failed write needs no list of its own. Load comes first, since it gives the
 * store file its path.
 */
#include "breath/store/breath_test_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <new>

#include "common/store/yearly_file.h"

namespace {

// Room kept beyond the loaded records, so that a day's tests do not grow the array.
constexpr std::size_t kBreathStoreGrowth = 300;

const std::byte* BytesOf(const BreathTestRecord* records) {
    return reinterpret_cast<const std::byte*>(records);
}

std::string FolderOf(const std::string& path) {
    // "/st/Data/B.DAT" gives "/st/Data"; a bare "B.DAT" gives ".", so the caller still has a
    // folder to name.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string BreathYearlyPath(const std::string& baseFolder, int year) {
    return YearlyFilePath(baseFolder + "Data/", "BREATH", year);
}

StoreResult BreathTestFile::Load(const std::string& path) {
    // The read goes into a local array, so a refused file returns below before records_ or file_
    // has changed.
    BreathTestArray records;
    const StoreRead read = ReadStoreFileInto(path, kBreathStoreLayout,
                                             StoreReadMode{.spare = kBreathStoreGrowth}, records);
    if (read.openError == ENOENT) {
        // The Data folder is made with the station's first file.
        mkdir(FolderOf(path).c_str(), 0777);
        records_ = BreathTestArray();
        return file_.Create(path);
    }
    if (!read.result.ok()) {
        return read.result;
    }
    records_ = std::move(records);
    // A damaged file's header differs from this count, so the next append
    // writes the whole file again.
    file_.Adopt(path, count());
    return read.result;
}

BreathAppend BreathTestFile::Append(const BreathTestRecord& record) {
    BreathAppend result;
    // Counts and indexes are 32-bit, so growth stops at 2147483647 records, before count() could
    // wrap.
    if (records_.size() >= static_cast<std::size_t>(INT32_MAX)) {
        result.stored = StoreFailure(StoreError::GrowFailed, path());
        return result;
    }
    try {
        records_.push_back(record);
    } catch (const std::bad_alloc&) {
        result.stored = StoreFailure(StoreError::GrowFailed, path());
        return result;
    }
    // Set before the write, so a failed write still reports the index of the record kept in
    // memory.
    result.index = count() - 1;
    result.stored = FlushPending();
    return result;
}

StoreResult BreathTestFile::FlushPending() {
    if (pendingCount() <= 0) {
        return StoreSuccess(path());
    }
    // The store file gets the start of the whole array and the total count, not a slice with the
    // pending records.
    return file_.Append(BytesOf(records_.data()), count());
}

StoreResult ReadBreathFile(const std::string& path, BreathTestArray& records) {
    return ReadStoreFileInto(path, kBreathStoreLayout, StoreReadMode{.keepDamagedCopy = false},
                             records)
        .result;
}

StoreResult SaveBreathFile(const std::string& path, std::span<const BreathTestRecord> records) {
    // Checked before the cast below, which would otherwise cut the count to 32 bits.
    if (records.size() > static_cast<std::size_t>(INT32_MAX)) {
        return StoreFailure(StoreError::OpenFailed, path, EFBIG);
    }
    return WriteStoreImage(path, kBreathStoreLayout, BytesOf(records.data()),
                           static_cast<std::int32_t>(records.size()), ReplaceMode::CreateOrReplace,
                           StoreError::OpenFailed);
}
