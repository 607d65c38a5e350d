#include "common/backup/backup_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The path with every link of its existing part and every "." and ".."
// resolved; the part that does not exist yet is taken as written.
fs::path RealPath(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) {
        real = fs::absolute(path, error).lexically_normal();
    }
    return real;
}

// True when `inner` is `outer` or lies beneath it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    auto a = inner.begin();
    for (auto b = outer.begin(); b != outer.end(); ++b) {
        if (b->empty()) {
            continue;  // the trailing separator of a folder
        }
        while (a != inner.end() && a->empty()) {
            ++a;
        }
        if (a == inner.end() || *a != *b) {
            return false;
        }
        ++a;
    }
    return true;
}

bool Overlap(const fs::path& a, const fs::path& b) {
    return IsWithin(a, b) || IsWithin(b, a);
}

// True for "/" and for every folder a file system is mounted on: its parent
// lies on another device, or is the folder itself.
bool IsFileSystemRoot(const fs::path& real) {
    if (real == real.root_path()) {
        return true;
    }
    struct stat folder {};
    struct stat parent {};
    if (stat(real.c_str(), &folder) != 0 || stat(real.parent_path().c_str(), &parent) != 0) {
        return false;  // a folder still to be made is no mount point
    }
    return folder.st_dev != parent.st_dev || folder.st_ino == parent.st_ino;
}

}  // namespace

bool OverlapsWorkingFolder(const std::string& programFolder, const std::string& target) {
    const fs::path working = RealPath(programFolder);
    const fs::path chosen = RealPath(target);
    if (IsWithin(chosen, working)) {
        return true;
    }
    // The copies land in target/Data and target/Photo, which may be links of their own.
    for (const char* folder : {"Data", "Photo"}) {
        if (Overlap(RealPath(chosen / folder), working)) {
            return true;
        }
    }
    return false;
}

TargetCreation CreateTargetFolder(const std::string& target) {
    TargetCreation creation;
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) {
        creation.ok = S_ISDIR(status.st_mode);
        if (!creation.ok) {
            creation.cause = std::strerror(ENOTDIR);
        }
        return creation;
    }
    if (mkdir(target.c_str(), 0777) != 0) {
        creation.cause = std::strerror(errno);
        return creation;
    }
    const fs::path parent = fs::path(target).lexically_normal().parent_path();
    const int folder =
        open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)fsync(folder);
        close(folder);
    }
    creation.ok = true;
    return creation;
}

TargetProblem CheckBackupTarget(const std::string& programFolder,
                                const std::vector<std::string>& chosen) {
    if (chosen.size() != 1 || chosen.front().empty()) {
        return TargetProblem::NotOneFolder;
    }
    const std::string& target = chosen.front();
    const fs::path real = RealPath(target);
    if (IsFileSystemRoot(real)) {
        return TargetProblem::FileSystemRoot;
    }
    if (OverlapsWorkingFolder(programFolder, target)) {
        return TargetProblem::InsideWorkingFolder;
    }
    if (IsWithin(RealPath(programFolder), real)) {
        return TargetProblem::HoldsWorkingFolder;
    }
    return TargetProblem::None;
}
