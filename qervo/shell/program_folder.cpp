#include "qervo/shell/program_folder.h"

#include <unistd.h>

namespace {

std::string& Folder() {
    static std::string folder;
    return folder;
}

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

const std::string& ProgramFolder() {
    if (Folder().empty()) {
        Folder() = ExecutableFolder();
    }
    return Folder();
}

void SetProgramFolder(const std::string& folder) {
    Folder() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}
