/*
 * Lists a folder through a duplicate descriptor, since closedir() closes the one it works on.
 */
#include "qervo/backup/folder_names.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

bool ListNames(int folder, std::vector<std::string>& names) {
    const int copy = dup(folder);
    if (copy < 0) {
        return false;
    }
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return false;
    }
    // The duplicate shares its read offset with `folder`, which an earlier listing may have left
    // at the end.
    rewinddir(dir);
    errno = 0;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        // readdir() returns null both at the end and on failure; only errno tells them apart.
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}
