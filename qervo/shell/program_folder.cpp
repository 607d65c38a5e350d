#include "qervo/shell/program_folder.h"

#include <unistd.h>

namespace {

std::string ExecutableFolder() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return "./";
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

ProgramFolder ProgramFolder::OfExecutable() {
    // The executable does not move while it runs: looked up once.
    static const std::string folder = ExecutableFolder();
    return ProgramFolder(folder);
}

ProgramFolder::ProgramFolder(std::string path) : path_(std::move(path)) {
    // An empty path is the working folder, as in a relative path.
    if (!path_.empty() && path_.back() != '/') {
        path_ += '/';
    }
}

std::string ProgramFolder::Under(std::string_view relative) const {
    return path_ + std::string(relative);
}

std::string ProgramFolder::Resource(std::string_view name) const {
    return path_ + "Resources/" + std::string(name);
}
