/*
 * Builds the operator's messages from the outcome of each backup step. Fixed texts come from the
 * header, and the functions add the file, the cause or the count; BackupFailedMessage also says
 * whether the working folder is still whole.
 */
#include "qervo/backup/backup_messages.h"

std::string TargetProblemMessage(TargetProblem problem) {
    switch (problem) {
        case TargetProblem::None:
            return {};
        case TargetProblem::NotOneFolder:
            return kNotOneFolderMessage;
        case TargetProblem::FileSystemRoot:
            return kFileSystemRootMessage;
        case TargetProblem::InsideWorkingFolder:
            return kInsideWorkingFolderMessage;
        case TargetProblem::HoldsWorkingFolder:
            return kHoldsWorkingFolderMessage;
    }
    // Reached only by a value outside the enumeration; the switch names every problem without a
    // default.
    return {};
}

std::string TargetCreationFailedMessage(const std::string& target, const std::string& cause) {
    return "Backup folder cannot be made:\r\n" + target + "\r\n" + cause;
}

std::string ReplaceQuestion(const std::string& targetFile) {
    return targetFile + "\r\nis already in the backup folder. Replace it ?";
}

std::string BackupFailedMessage(const BackupResult& result) {
    if (result.error == BackupError::Cancelled) {
        return "Backup is cancelled.\r\nNothing was deleted from the working folder.";
    }
    std::string text;
    // The order matters: a declined replacement has its own text, and only then does
    // deletionStarted separate a failed deletion from a failed copy.
    if (result.error == BackupError::ReplaceDeclined) {
        text = "Backup is stopped: the file is kept in the backup folder.\r\n" + result.file;
    } else if (result.deletionStarted) {
        text = "Backup copied every file, but this one could not be deleted:\r\n" + result.file +
               "\r\n" + result.cause;
    } else {
        text = "Backup failed on\r\n" + result.file + "\r\n" + result.cause;
    }
    // Added only while deletion has not begun, so a failure during deletion never carries this
    // assurance.
    if (!result.deletionStarted) {
        text += "\r\nNothing was deleted from the working folder.";
    }
    return text;
}

std::string BackupQuestion(int notInCentral) {
    if (notInCentral <= 0) {
        return kBackupQuestion;
    }
    // 1 gives "1 test has", 3 gives "3 tests have".
    return std::to_string(notInCentral) + (notInCentral == 1 ? " test has" : " tests have") +
           " not reached the central results database yet (it does not answer);\n"
           "after the backup this station no longer sends them.\n\n" +
           kBackupQuestion;
}
