/*
 * Builds the paths of the yearly data file and the monthly snapshots from the program folder,
 * measures free space, and deletes folder trees. Deletion goes depth first and stops at the first
 * failure, so a false result can leave a tree partly removed.
 */
#include "qervo/store/data_folder.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/store/yearly_file.h"

namespace {

namespace fs = std::filesystem;

// Adds only the owner's write bit and keeps the others, so mode 0444 becomes 0644.
bool MakeOwnerWritable(const fs::path& path, const fs::file_status& status) {
    if ((status.permissions() & fs::perms::owner_write) != fs::perms::none) {
        return true;
    }
    std::error_code error;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
    return !error;
}

}  // namespace

std::string YearlyDataPath(const ProgramFolder& folder, int year) {
    return YearlyFilePath(folder.Under("Data/"), "QERVO", year);
}

std::string MonthlySnapshotPath(const ProgramFolder& folder, int year, int month) {
    char name[64];
    // The month counts from 1 and is padded: 2024 and 3 give QERVO_2024_03.dat.
    std::snprintf(name, sizeof name, "QERVO_%d_%02d.dat", year, month);
    return folder.Under("AutoMonthlyBackup/") + name;
}

std::string MonthlySnapshotFolder(const ProgramFolder& folder) {
    return folder.Under("AutoMonthlyBackup");
}

std::uint64_t FreeDiskSpace(const ProgramFolder& folder) {
    // The volume that holds the data files; the program folder's before the
    // Data folder exists.
    struct statvfs volume {};
    // The program folder is asked only when the first call fails.
    if (statvfs(folder.Under("Data").c_str(), &volume) != 0 &&
        statvfs(folder.path().c_str(), &volume) != 0) {
        return 0;
    }
    // Widened before multiplying; blocks count in f_frsize units, so 1000 of 4096 bytes give
    // 4096000.
    return static_cast<std::uint64_t>(volume.f_bfree) * volume.f_frsize;
}

bool DeleteFolderTree(const std::string& folder) {
    std::error_code error;
    // The link itself is examined, so a link to a folder is refused here.
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error || !fs::is_directory(status)) {
        return false;
    }
    // A folder without write permission could not give up its entries.
    MakeOwnerWritable(folder, status);
    // Listed in full first, since removing entries during iteration may or may not show in the
    // iterator.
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
        // An entry that has already vanished also returns false, without an error set.
        if (!fs::remove(entry.path(), error)) {
            return false;
        }
    }
    return fs::remove(folder, error);
}
