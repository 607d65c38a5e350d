#pragma once
// The backup copy: the working folder's Data folder (its top-level files) and
// Photo folder (the whole tree, empty folders included) go into a target folder
// as Data and Photo; then the copied entries are deleted from the working folder.
//
// Nothing is deleted before every entry of both folders was copied, flushed to
// disk and compared equal; a failure at any point before that leaves both
// working folders as they were. Each copy is written under a temporary name and
// renamed to its own name only once it is complete, so a file of its own name
// in the target is always whole. Entries are opened beneath their folder with
// links never followed: links are copied as links. No user interface: the
// caller is told through a BackupObserver and the returned BackupResult.
#include <cstdint>
#include <string>

enum class BackupError {
    None,
    Cancelled,          // the operator cancelled before the deletion began
    ReplaceDeclined,    // `file` exists in the target and the operator kept it
    SourceUnreadable,   // `file` (in the working folder) could not be opened or read
    NotCopyable,        // `file` is neither a file, a folder nor a link (a pipe, a device)
    TargetWriteFailed,  // `file` (in the target) could not be created, written or flushed
    TargetFull,         // the target has no room (or no quota) for `file`
    CheckFailed,        // `file` in the target differs from its source after the flush
    ChangedDuringCopy,  // `file` changed in the working folder while it was copied
    DeleteFailed,       // after a complete copy, `file` could not be deleted
};

struct BackupResult {
    BackupError error = BackupError::None;
    std::string file;   // full path of the file concerned
    std::string cause;  // the system's reason, or ours
    bool deletionStarted = false;
    int filesCopied = 0;
    int entriesDeleted = 0;
    int entriesKept = 0;  // changed or added after their copy: left in the working folder
    bool ok() const { return error == BackupError::None; }
};

enum class BackupPhase { Scanning, Copying, Deleting, Done };

struct BackupProgress {
    BackupPhase phase = BackupPhase::Scanning;
    int filesDone = 0;
    int filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

// How the copy talks to its caller. Every call comes from the thread that runs
// the backup.
class BackupObserver {
  public:
    virtual ~BackupObserver() = default;
    virtual void Progress(const BackupProgress& progress) { (void)progress; }
    // `targetFile` exists already: true replaces it, false stops the backup
    // (nothing deleted). May block until the operator answers.
    virtual bool ReplaceExisting(const std::string& targetFile) {
        (void)targetFile;
        return false;
    }
    // Looked at between files and blocks until the deletion begins.
    virtual bool CancelRequested() { return false; }
};

struct BackupRequest {
    std::string programFolder;  // the working folder, holding Data and Photo
    std::string target;         // an existing folder outside the working folder
};

// Runs the whole backup on the calling thread.
BackupResult RunBackup(const BackupRequest& request, BackupObserver& observer);
