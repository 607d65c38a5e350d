#pragma once
// The backup's temporary copies and what a killed backup leaves of them. Each
// copy is written as ".qervo-backup-<pid>-<n>.part" beside its final name and
// renamed once checked; a backup killed part way leaves its temporaries behind,
// and they would fill the target at every retry. Before it copies, a backup
// removes those whose process no longer runs.
#include <sys/types.h>
#include <cstdint>
#include <string>

// The temporary name of a backup's `serial`th copy.
std::string BackupTemporaryName(pid_t pid, int serial);

// The process that made `name`, when it is a backup temporary; 0 otherwise.
pid_t BackupTemporaryOwner(const std::string& name);

struct LeftoverSweep {
    int removed = 0;
    std::uint64_t bytesFreed = 0;  // the space their blocks took
};

// Removes, beneath the target folder `targetRoot` (its Data and Photo trees,
// links never followed), the files and links of the temporary naming whose
// process has ended: not running, or this very process when the file is older
// than it (a pid used again after a restart). Temporaries of a backup still
// running elsewhere are left alone, as is everything of another naming.
LeftoverSweep RemoveBackupLeftovers(int targetRoot);
