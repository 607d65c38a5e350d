/*
 * Keeps one data file's records in the shared g_store and writes the file again as a whole
 * whenever a record is added. A load or create must come first, since it sets the path that later
 * rewrites and the year check use. An append then runs in a fixed order: make room, store in
 * memory, rewrite the file, write the month's snapshot if the setting asks for it, and tell the
 * year-end handler. The rollover drops the old records and loads the file of the current year.
 * Failures are shown to the operator here, and callers get only a bool or the end of the program.
 */
#include "qervo/store/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/program_exit.h"
#include "qervo/shell/station_config.h"
#include "qervo/store/safe_file.h"

// Data files are raw images of the in-memory records.
static_assert(std::endian::native == std::endian::little);

RecordStore g_store;

namespace {

namespace fs = std::filesystem;

// The first 8 bytes of a data file, read and written as raw memory, so the order and width of
// these fields are the file format.
struct DataFileHeader {
    std::int32_t count;
    std::uint32_t mark;
};
static_assert(sizeof(DataFileHeader) == kDataFileHeaderSize);

// Records read per call while loading: a fixed buffer, so a load needs no
// second copy of the file in memory.
constexpr std::size_t kLoadChunkRecords = 4096;

// The handler lives inside a function so that it is constructed at first use, whatever the start
// order of other global objects.
std::function<void()>& YearEndedHandler() {
    static std::function<void()> handler;
    return handler;
}

std::tm Today() {
    return LocalTime(ClockNow());
}

// Only the file name part is turned to upper case; folder names keep theirs.
std::string UpperCaseFileName(std::string path) {
    const auto nameStart = path.rfind('/') + 1;  // 0 when there is no folder part
    std::transform(path.begin() + static_cast<std::ptrdiff_t>(nameStart), path.end(),
                   path.begin() + static_cast<std::ptrdiff_t>(nameStart), [](char c) {
                       return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                   });
    return path;
}

// Writes header and records as one image: 3 records give 8 + 3 * 64 = 200 bytes. With a count of 0
// the records pointer may be null and the file is the header alone. `mode` decides whether a
// missing file may be created.
bool WriteDataImage(const std::string& path, const TestRecord* records, std::int32_t count,
                    ReplaceMode mode) {
    const DataFileHeader header{count, kDataFileMark};
    const FileChunk image[] = {
        {&header, sizeof header},
        {records, static_cast<std::size_t>(count) * sizeof(TestRecord)},
    };
    return ReplaceFileContents(path, image, mode);
}

// Repeats read, which may deliver less than asked, until `size` bytes are in or the file ends. The
// end of the file still returns true, so callers must compare `got` with what they wanted; false
// means a read error, and `got` then counts the bytes read before it.
bool ReadFully(int fd, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends up to `wanted` records from `fd` to `records`; stops early at the
// end of the file or at a read error, keeping every whole record read.
void ReadRecords(int fd, std::size_t wanted, std::vector<TestRecord>& records) {
    auto chunk = std::make_unique<TestRecord[]>(kLoadChunkRecords);
    while (records.size() < wanted) {
        const std::size_t step = std::min(kLoadChunkRecords, wanted - records.size());
        std::size_t got = 0;
        const bool ok = ReadFully(fd, chunk.get(), step * sizeof(TestRecord), got);
        // Integer division drops a record cut off by the end of the file: 150 bytes give 2 whole
        // records, and the last 22 bytes are left out.
        const std::size_t whole = got / sizeof(TestRecord);
        records.insert(records.end(), chunk.get(), chunk.get() + whole);
        if (!ok || whole < step) {
            return;
        }
    }
}

void ReportBrokenFile(const std::string& path) {
    ShowMessage(path + " is broken data file");
}

// `counted` is the header's count as it stands, possibly negative. The copy is made before the
// message is shown, and this must run before the next append replaces the file.
void ReportDamagedDataFile(const std::string& path, std::int32_t counted, std::size_t loaded) {
    const std::string copy = KeepDamagedCopy(path);
    std::string text = path + " is damaged: its header counts " + std::to_string(counted) +
                       " records, " + std::to_string(loaded) + " whole records could be loaded.";
    text += copy.empty() ? " No copy of the damaged file could be kept."
                         : " A copy of the damaged file is kept as " + copy + ".";
    ShowMessage(text);
}

bool MakeOwnerWritable(const fs::path& path, const fs::file_status& status) {
    if ((status.permissions() & fs::perms::owner_write) != fs::perms::none) {
        return true;
    }
    // Adds only the owner's write bit; the other permissions stay as they are.
    std::error_code error;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    return !error;
}

}  // namespace

void SetYearEndedHandler(std::function<void()> handler) {
    YearEndedHandler() = std::move(handler);
}

std::string YearlyDataPath(int year) {
    // For 2024 the name becomes QERVO_2024.DAT. YearChanged compares this exact text with the
    // current path, so both must be built the same way.
    return ProgramFolder() + "Data/" + UpperCaseFileName("QERVO_" + std::to_string(year) + ".dat");
}

std::string MonthlySnapshotPath(int year, int month) {
    char name[64];
    std::snprintf(name, sizeof name, "QERVO_%d_%02d.dat", year, month);
    return ProgramFolder() + "AutoMonthlyBackup/" + name;
}

// Everything that can fail after the file is opened works on local variables, and g_store is
// replaced only at the end. Each early return after the open has to close `fd` itself.
bool DataFileLoad(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return DataFileCreate(path);
        }
        // A file that is there but cannot be read is never created over.
        ShowMessage("Data file open fail");
        return false;
    }
    DataFileHeader header{};
    std::size_t got = 0;
    if (!ReadFully(fd, &header, sizeof header, got) || got < sizeof header ||
        header.mark != kDataFileMark) {
        close(fd);
        ReportBrokenFile(path);
        return false;
    }
    // Never trust the count beyond what the file holds.
    struct stat info {};
    const std::size_t fileSize = fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // The whole records that fit behind the header: a file of 668 bytes holds (668 - 8) / 64 = 10.
    // A failed fstat counts as size 0 and so as no records. The upper limit keeps `wanted +
    // kStoreGrowth` within a 32-bit capacity.
    const std::size_t held = std::min<std::size_t>(
        fileSize > sizeof header ? (fileSize - sizeof header) / sizeof(TestRecord) : 0,
        INT32_MAX - kStoreGrowth);
    bool damaged = header.count < 0 || static_cast<std::size_t>(header.count) > held;
    const std::size_t wanted = damaged ? held : static_cast<std::size_t>(header.count);

    std::vector<TestRecord> records;
    try {
        records.reserve(wanted + kStoreGrowth);
    } catch (const std::exception&) {
        close(fd);
        ShowMessage("Data buffer memory allocation fail", MessageButtons::YesNo);
        return false;
    }
    ReadRecords(fd, wanted, records);
    close(fd);
    // The size check cannot foresee a read error or a file that shrinks meanwhile, so fewer
    // records than wanted also count as damage.
    damaged = damaged || records.size() < wanted;

    g_store.records = std::move(records);
    // Taken from the vector, since reserve may give more room than was asked for.
    g_store.capacity = static_cast<std::int32_t>(g_store.records.capacity());
    g_store.currentPath = path;
    if (damaged) {
        ReportDamagedDataFile(path, header.count, g_store.records.size());
    }
    return true;
}

// Unlike a load, this empties the store and changes its path before writing, so the old records
// are gone from memory even when the write fails.
bool DataFileCreate(const std::string& path) {
    g_store.records = std::vector<TestRecord>();
    g_store.records.reserve(kStoreGrowth);
    g_store.capacity = kStoreGrowth;
    g_store.currentPath = path;
    if (!WriteDataImage(path, nullptr, 0, ReplaceMode::CreateOrReplace)) {
        ShowMessage("Data file creation fail");
        return false;
    }
    return true;
}

int RecordStoreAppend(const TestRecord& record) {
    std::vector<TestRecord>& records = g_store.records;
    // Either sign of a full store triggers growth, so push_back below finds room and does not
    // reallocate outside the try block. A full store of 300 records grows to 600.
    if (g_store.count() >= g_store.capacity || records.size() == records.capacity()) {
        const std::int32_t grown = g_store.count() + kStoreGrowth;
        try {
            records.reserve(static_cast<std::size_t>(grown));
        } catch (const std::exception&) {
            ShowMessage("Memory allaocation fail. Back up data file");
            ExitProgram(-1);
        }
        g_store.capacity = grown;
    }
    records.push_back(record);
    const int index = g_store.count() - 1;
    // The record is already in memory, and the whole file is written from there. A failure ends
    // the program instead of going on with a file that lacks the record.
    if (!DataFileRewrite()) {
        ExitProgram(-1);
    }
    if (g_settings.autoMonthlyBackup != 0) {
        MonthlySnapshot();
    }
    // The first test after the turn of the year still goes into the old file;
    // the switch follows it.
    if (YearChanged() && YearEndedHandler()) {
        // The first call fetches the stored handler, the second runs it. It comes last, after the
        // record is in the old file and its snapshot.
        YearEndedHandler()();
    }
    return index;
}

// Replaces the current file only if it exists; a file that has disappeared makes this fail instead
// of being created anew.
bool DataFileRewrite() {
    if (!WriteDataImage(g_store.currentPath, g_store.records.data(), g_store.count(),
                        ReplaceMode::ExistingOnly)) {
        ShowMessage("Data file open fail");
        return false;
    }
    return true;
}

// Writes any set of records to any path without touching g_store. A null pointer is accepted only
// with a count of 0; invalid arguments give the same message as a failed write.
bool DataFileWrite(const std::string& path, const TestRecord* records, int count) {
    const bool valid = count >= 0 && (count == 0 || records != nullptr);
    if (!valid || !WriteDataImage(path, records, count, ReplaceMode::CreateOrReplace)) {
        ShowMessage("Data file open fail");
        return false;
    }
    return true;
}

void MonthlySnapshot() {
    const std::tm today = Today();
    const std::string path = MonthlySnapshotPath(today.tm_year + 1900, today.tm_mon + 1);
    struct stat info {};
    // The file's existence is the only memory of the month's snapshot, so a restart of the program
    // does not cause a second one.
    if (lstat(path.c_str(), &info) == 0) {
        return;  // one snapshot a month: the month's first stored test wrote it
    }
    // The folder holds only the latest month's snapshot.
    const std::string folder = ProgramFolder() + "AutoMonthlyBackup";
    if (lstat(folder.c_str(), &info) == 0) {
        DeleteFolderTree(folder);
    }
    mkdir(folder.c_str(), 0777);
    if (!WriteDataImage(path, g_store.records.data(), g_store.count(),
                        ReplaceMode::CreateOrReplace)) {
        ShowMessage("Data file creation fail");
    }
}

// Also true when the open file is not a yearly file at all, because the whole path is compared and
// not just the year.
bool YearChanged() {
    return YearlyDataPath(Today().tm_year + 1900) != g_store.currentPath;
}

std::uint64_t FreeDiskSpace() {
    struct statvfs volume {};
    if (statvfs(ProgramFolder().c_str(), &volume) != 0) {
        return 0;
    }
    // Block counts are in units of f_frsize; widening before the multiplication keeps large
    // volumes from overflowing. A failed query returns 0.
    return static_cast<std::uint64_t>(volume.f_bfree) * volume.f_frsize;
}

// Returns false at the first entry that cannot be removed, which may leave the folder partly
// emptied. A link passed as `folder` is refused, since its own status is not that of a directory.
bool DeleteFolderTree(const std::string& folder) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error || !fs::is_directory(status)) {
        return false;
    }
    // A folder without write permission could not give up its entries.
    MakeOwnerWritable(folder, status);
    // The entries are collected first so that nothing is deleted while the folder is still being
    // read.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        return false;
    }
    for (const fs::directory_entry& entry : entries) {
        // Links are removed themselves, never followed.
        const fs::file_status entryStatus = entry.symlink_status(error);
        if (error) {
            return false;
        }
        if (fs::is_directory(entryStatus)) {
            if (!DeleteFolderTree(entry.path().string())) {
                return false;
            }
            continue;
        }
        if (fs::is_regular_file(entryStatus)) {
            MakeOwnerWritable(entry.path(), entryStatus);
        }
        if (!fs::remove(entry.path(), error)) {
            return false;
        }
    }
    return fs::remove(folder, error);
}

void RecordStoreRollOver() {
    // The old year's records are released before the new year's are loaded.
    g_store.records = std::vector<TestRecord>();
    g_store.capacity = 0;
    if (!DataFileLoad(YearlyDataPath(Today().tm_year + 1900))) {
        ExitProgram(-1);
    }
}
