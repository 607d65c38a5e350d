/*
 * Lists a folder through a duplicated descriptor, which closedir can close without closing the
 * caller's; names are appended, and those read before a failure stay.
 */
#include "common/backup/folder_names.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

IoOutcome ListNames(int folder, std::vector<std::string>& names) {
    const int copy = dup(folder);
    if (copy < 0) {
        return IoOutcome::FailedNow();
    }
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        const IoOutcome failed = IoOutcome::FailedNow();
        close(copy);
        return failed;
    }
    // The duplicate shares its read position with `folder`, so an earlier listing could leave it
    // at the end.
    rewinddir(dir);
    // readdir tells the end and a failure apart only by errno.
    errno = 0;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    const IoOutcome listed = errno == 0 ? IoOutcome::Done() : IoOutcome::FailedNow();
    closedir(dir);
    return listed;
}
