#pragma once
// Where a backup may go: outside the working folder, decided on real paths
// (links and ".." resolved), and made one level deep when it is not there yet.
#include <string>

// True when `target`, or the Data or Photo folder a backup would write in it,
// lies in the working folder or holds it, links and ".." resolved.
bool OverlapsWorkingFolder(const std::string& programFolder, const std::string& target);

struct TargetCreation {
    bool ok = false;
    std::string cause;  // the system's reason when not ok
};

// Makes `target` when it is not there (its parent must exist), and flushes the
// parent so the new folder stays. An existing folder is fine; a file is not.
TargetCreation CreateTargetFolder(const std::string& target);
