#pragma once
// A working folder with Data and Photo to back up, and a picture of a folder
// tree (every entry's kind, mode, owner, times and bytes) to compare before and after.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "common/backup/backup_copy.h"

struct EntryPicture {
    char kind;  // 'f' file, 'd' folder, 'l' link, 'p' anything else
    mode_t mode;
    uid_t uid;
    gid_t gid;
    std::int64_t mtimeNs;
    std::string bytes;  // a file's content or a link's text
    bool operator==(const EntryPicture&) const = default;
};

// Relative path -> picture, for everything beneath `folder`; links are not followed.
using TreePicture = std::map<std::string, EntryPicture>;
TreePicture PictureOf(const std::string& folder);
// Like PictureOf, without times and owners (what a copy on any machine keeps).
std::string Describe(const TreePicture& picture);

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644,
               std::int64_t mtimeSeconds = 1457000000);
void MakeFolder(const std::string& path, mode_t mode = 0755);

// The station's data file with `count` records dated one day apart from `first`.
void WriteDataFile(const std::string& path, int count, std::int64_t first);

// Fills `programFolder` with a Data folder (a data file, a dot file, a read-only
// file) and a Photo folder (subject folders with photos, an empty folder, a
// read-only photo, a dot file, a link pointing out of the working folder).
void FillWorkingFolder(const std::string& programFolder);
// `count` photos of `size` bytes spread over ten subject folders.
void AddPhotos(const std::string& programFolder, int count, std::size_t size);

// Runs a backup in a child process and kills it after `steps` progress
// reports, as a power cut or a kill would end it.
void KillBackupAfter(const BackupRequest& request, int steps);
// The backup temporaries (".qervo-backup-*.part") anywhere beneath `folder`.
int CountTemporaries(const std::string& folder);

// An observer that answers every replace question with `replace`.
class ScriptedObserver : public BackupObserver {
  public:
    bool replace = false;
    int questions = 0;
    bool cancel = false;
    bool ReplaceExisting(const std::string&) override {
        ++questions;
        return replace;
    }
    bool CancelRequested() override { return cancel; }
};
