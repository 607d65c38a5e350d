/*
 * Names the temporary files of a backup and removes those that an ended run left in the target.
 * The name carries the process number of its writer; the sweep walks Data and Photo, reads that
 * number back and deletes a file or link only if its writer no longer runs. Writing and parsing
 * must therefore keep the same name format.
 */
#include "common/backup/backup_leftovers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/backup/folder_names.h"
#include "platform/safe_file.h"

namespace {

constexpr char kPrefix[] = ".qervo-backup-";
constexpr char kSuffix[] = ".part";

bool AllDigits(const std::string& text) {
    // Ten digits hold the largest 32-bit process number, 2147483647, and keep the later conversion
    // from overflowing.
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ProcessRuns(pid_t pid) {
    // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
    // belongs to another user.
    return kill(pid, 0) == 0 || errno == EPERM;
}

// The change time cannot be set by anyone: the copy's own times are the
// working file's, set on purpose.
bool OlderThanThisProcess(const struct stat& status) {
    const double started = ProcessStartTime();
    const double changed = static_cast<double>(status.st_ctim.tv_sec) +
                           1e-9 * static_cast<double>(status.st_ctim.tv_nsec);
    // With no known start time the answer is false, so the file is kept.
    return started > 0 && changed < started;
}

bool LeftByAnEndedRun(const std::string& name, const struct stat& status) {
    const pid_t owner = BackupTemporaryOwner(name);
    if (owner <= 0 || !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
        return false;
    }
    // Process numbers are reused, so a file bearing our own number may come from an earlier
    // process; only its age tells.
    if (owner == getpid()) {
        return OlderThanThisProcess(status);
    }
    return !ProcessRuns(owner);
}

void Sweep(int folder, int depth, LeftoverSweep& sweep) {
    // Deep enough for any subject folder; a loop of bind mounts ends here.
    if (depth > 64) {
        return;
    }
    std::vector<std::string> names;
    ListNames(folder, names);  // what could be listed is swept
    for (const std::string& name : names) {
        struct stat status {};
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const int child =
                openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                Sweep(child, depth + 1, sweep);
                close(child);
            }
        } else if (LeftByAnEndedRun(name, status) && unlinkat(folder, name.c_str(), 0) == 0) {
            ++sweep.removed;
            // st_blocks counts units of 512 bytes, whatever the block size of the file system.
            sweep.bytesFreed += static_cast<std::uint64_t>(status.st_blocks) * 512;
        }
    }
}

}  // namespace

std::string BackupTemporaryName(pid_t pid, int serial) {
    return kPrefix + std::to_string(pid) + "-" + std::to_string(serial) + kSuffix;
}

pid_t BackupTemporaryOwner(const std::string& name) {
    const std::size_t prefix = std::strlen(kPrefix);
    const std::size_t suffix = std::strlen(kSuffix);
    // At least one character must remain between prefix and suffix, so the two cannot overlap.
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
        return 0;
    }
    // For ".qervo-backup-4120-7.part" the middle is "4120-7" and the owner 4120.
    const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    const auto dash = middle.find('-');
    if (dash == std::string::npos || !AllDigits(middle.substr(0, dash)) ||
        !AllDigits(middle.substr(dash + 1))) {
        return 0;
    }
    const long long pid = std::stoll(middle.substr(0, dash));
    // Ten digits can still exceed the range: 4294967296 gives 0, meaning no owner, and the file is
    // left alone.
    return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

LeftoverSweep RemoveBackupLeftovers(int targetRoot) {
    LeftoverSweep sweep;
    for (const char* name : {"Data", "Photo"}) {
        const int folder =
            openat(targetRoot, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            Sweep(folder, 0, sweep);
            close(folder);
        }
    }
    return sweep;
}
