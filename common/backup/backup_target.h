#pragma once
// Where a backup may go: outside the working folder, decided on real paths
// (links and ".." resolved), and made one level deep when it is not there yet.
#include <string>
#include <vector>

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

// Why a chosen target is refused, if it is.
enum class TargetProblem {
    None,
    NotOneFolder,         // nothing, or more than one folder, was named
    FileSystemRoot,       // the top folder of a file system (a drive, a stick)
    InsideWorkingFolder,  // the working folder, a folder in it, or its Data or Photo there
    HoldsWorkingFolder,   // a folder that holds the working folder
};

// Checks what the folder chooser returned: exactly one folder, which may not
// exist yet, outside the working folder and not holding it, and not the top
// of a file system (the copies would be scattered over a whole drive).
TargetProblem CheckBackupTarget(const std::string& programFolder,
                                const std::vector<std::string>& chosen);
