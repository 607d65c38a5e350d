/*
 * Builds operator texts by joining strings, touching no file itself. The caller supplies the error
 * number or the counts and paths that decide the wording.
 */
#include "platform/file_problem.h"

#include <cerrno>
#include <cstring>

std::string CannotCreateFileText(const std::string& path, int errorNumber) {
    std::string text = path + ": ";
    // The number is passed in rather than read from errno, which the string work above could have
    // changed.
    text += errorNumber != 0 ? std::strerror(errorNumber) : "the file could not be written";
    text += '.';
    // Each group of errors gets the advice that can cure it; 0 and unlisted numbers take the
    // general advice at the end.
    switch (errorNumber) {
        case EROFS:
        case EACCES:
        case EPERM:
            return text +
                   " The folder must be writable by the station's user: install the station in "
                   "a writable folder or give its user write permission there.";
        case ENOSPC:
        case EDQUOT:
            return text + " Free some space on that volume, then start the station again.";
        case ENOENT:
        case ENOTDIR:
            return text + " The folder is missing: check where the station is installed.";
        default:
            return text + " Check the folder and the volume, then start the station again.";
    }
}

std::string DamagedSettingsText(const std::string& path, std::size_t loadedEntries,
                                const std::string& damagedCopy) {
    std::string text = path + " is damaged: " + std::to_string(loadedEntries) +
                       " subject entries could be loaded.";
    // An empty damagedCopy means that no copy exists, so the text must not name one.
    text += damagedCopy.empty() ? " No copy of the damaged file could be kept."
                                : " A copy of the damaged file is kept as " + damagedCopy + ".";
    return text;
}
