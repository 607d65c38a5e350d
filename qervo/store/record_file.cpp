#include "qervo/store/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/safe_file.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/store_log.h"

namespace {

// The failures of the station's own data files go to the log with their cause.
RecordFileResult Logged(RecordFileResult result) {
    if (!result.ok()) {
        qCWarning(lcQervoStore, "%s %s%s%s", result.path.c_str(), StoreFailureName(result.error),
                  result.cause.empty() ? "" : ": ", result.cause.c_str());
    }
    return result;
}

const std::byte* BytesOf(const TestRecord* records) {
    return reinterpret_cast<const std::byte*>(records);
}

RecordFileResult WriteDataImage(const std::string& path, const TestRecord* records,
                                std::int32_t count, ReplaceMode mode, RecordFileError onFailure) {
    return WriteStoreImage(path, kQervoStoreLayout, BytesOf(records), count, mode, onFailure);
}

std::tm Today() {
    return LocalTime(ClockNow());
}

}  // namespace

std::int32_t GrownCapacity(std::int32_t count) {
    const std::int64_t grown =
        static_cast<std::int64_t>(count) + std::max<std::int64_t>(kStoreGrowth, count / 2);
    return static_cast<std::int32_t>(std::min<std::int64_t>(grown, INT32_MAX));
}

RecordFile::RecordFile(ProgramFolder folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

RecordFileResult RecordFile::Load(const std::string& path) {
    RecordArray records;
    const StoreRead read =
        ReadStoreFileInto(path, kQervoStoreLayout, StoreReadMode{.spare = kStoreGrowth}, records);
    if (read.openError == ENOENT) {
        qCInfo(lcQervoStore, "%s is new", path.c_str());
        return Logged(Create(path));
    }
    if (!read.result.ok()) {
        // A file that is there but cannot be read is never created over.
        return Logged(read.result);
    }
    qCInfo(lcQervoStore, "%s loaded: %zu records", path.c_str(), records.size());
    records_ = std::move(records);
    capacity_ = static_cast<std::int32_t>(records_.capacity());
    path_ = path;
    // A damaged file's header differs from this count, so the next append
    // writes the whole file again.
    MarkDurable();
    return read.result;
}

RecordFileResult RecordFile::Create(const std::string& path) {
    records_ = RecordArray();
    records_.reserve(kStoreGrowth);
    capacity_ = kStoreGrowth;
    path_ = path;
    return file_.Create(path);
}

AppendResult RecordFile::Append(const TestRecord& record, bool monthlySnapshot) {
    AppendResult result;
    if (count() >= capacity_ || records_.size() == records_.capacity()) {
        const std::int32_t grown = GrownCapacity(count());
        try {
            // The same array object, its mapping extended (the system may move
            // the mapping, never copying the records): its watchers stay valid.
            records_.reserve(static_cast<std::size_t>(grown));
        } catch (const std::exception&) {
            result.stored = Logged(StoreFailure(RecordFileError::GrowFailed, path_));
            return result;
        }
        capacity_ = grown;
    }
    records_.push_back(record);
    result.index = count() - 1;
    result.stored = FlushPending();
    if (!result.stored.ok()) {
        return result;  // kept in memory: the next append, a retry or the exit writes it
    }
    if (monthlySnapshot) {
        result.snapshot = Logged(WriteMonthlySnapshot());
    }
    if (YearChanged()) {
        emit yearEnded();
    }
    return result;
}

RecordFileResult RecordFile::FlushPending() {
    if (pendingCount() <= 0) {
        return StoreSuccess(path_);
    }
    const std::int32_t firstNew = file_.durableCount();
    RecordFileResult result = Logged(file_.Append(BytesOf(records_.data()), count()));
    if (result.ok()) {
        for (std::int32_t index = firstNew; index < count(); ++index) {
            // Record numbers count from 1, as the file's header counts them.
            qCInfo(lcQervoStore, "Test stored as record %d in %s", index + 1, path_.c_str());
            emit recordAppended(index);
        }
    }
    return result;
}

void RecordFile::MarkDurable() {
    file_.Adopt(path_, count());
}

RecordFileResult RecordFile::Rewrite() {
    return file_.Rewrite(BytesOf(records_.data()), count(), ReplaceMode::ExistingOnly);
}

RecordFileResult RecordFile::WriteMonthlySnapshot() const {
    const std::tm today = Today();
    const std::string path = MonthlySnapshotPath(folder_, today.tm_year + 1900, today.tm_mon + 1);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        return StoreSuccess(path);  // one snapshot a month: the month's first stored test wrote it
    }
    // The folder holds only the latest month's snapshot. A link at its name (the
    // folder kept on another disk) stays: the folder it leads to is emptied.
    std::string folder = MonthlySnapshotFolder(folder_);
    if (lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = realpath(folder.c_str(), nullptr)) {
            folder = real;
            free(real);
        }
    }
    if (lstat(folder.c_str(), &info) == 0) {
        DeleteFolderTree(folder);
    }
    mkdir(folder.c_str(), 0777);
    return WriteDataImage(path, records_.data(), count(), ReplaceMode::CreateOrReplace,
                          RecordFileError::SnapshotFailed);
}

void RecordFile::Release() {
    records_ = RecordArray();
    capacity_ = 0;
    file_.Release();
}

bool RecordFile::YearChanged() const {
    return YearlyDataPath(folder_, Today().tm_year + 1900) != path_;
}

RecordFileResult SaveRecordSet(const std::string& path, std::span<const TestRecord> records) {
    if (records.size() > static_cast<std::size_t>(INT32_MAX)) {
        return StoreFailure(RecordFileError::OpenFailed, path, EFBIG);
    }
    return WriteDataImage(path, records.data(), static_cast<std::int32_t>(records.size()),
                          ReplaceMode::CreateOrReplace, RecordFileError::OpenFailed);
}

RecordFileResult ReadDataFile(const std::string& path, RecordArray& records) {
    return ReadStoreFileInto(path, kQervoStoreLayout, StoreReadMode{.keepDamagedCopy = false},
                             records)
        .result;
}
