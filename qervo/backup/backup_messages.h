#pragma once
// The texts the backup dialog shows the operator.
#include <string>

#include "common/backup/backup_copy.h"
#include "common/backup/backup_target.h"

inline constexpr char kEmptyDataFileMessage[] = "Empty data file      !        ";
inline constexpr char kFileOpenFailMessage[] = "File open fail.";
inline constexpr char kBackupQuestion[] =
    "Backup will copy the Data folder and Photo folder\nto the provided folder as sub folders, and "
    "delete\nthe contents of source folders. Continue ?";
// kBackupQuestion, with the tests the central results database does not have
// yet when there are any.
std::string BackupQuestion(int notInCentral);
inline constexpr char kTargetPickerTitle[] = "Select a target drive and folder";
inline constexpr char kInsideWorkingFolderMessage[] =
    "Backup folder must be outside of working folder";
// The other targets a backup refuses.
inline constexpr char kNotOneFolderMessage[] =
    "Backup folder must be one folder: name or choose only one.";
inline constexpr char kFileSystemRootMessage[] =
    "Backup folder must not be the top folder of a drive.\r\nName a folder in it, for example "
    "QERVO.";
inline constexpr char kHoldsWorkingFolderMessage[] =
    "Backup folder must not hold the working folder";
// The name the folder chooser offers for a first backup.
inline constexpr char kTargetInitialName[] = "QERVO";
inline constexpr char kBackupCompletedMessage[] =
    "Backup is completed. \r\nRestart program and create a new data file.";

// The message of a refused target (empty for TargetProblem::None).
std::string TargetProblemMessage(TargetProblem problem);
// "<target> cannot be made: <cause>"
std::string TargetCreationFailedMessage(const std::string& target, const std::string& cause);
// The question before a file of the target is replaced.
std::string ReplaceQuestion(const std::string& targetFile);
// What a backup that did not complete tells the operator: which file, why, and
// whether the working folders were left as they were.
std::string BackupFailedMessage(const BackupResult& result);
