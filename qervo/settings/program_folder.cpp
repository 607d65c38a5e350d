#include "qervo/settings/program_folder.h"

#include "platform/station_folders.h"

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
    resources_ = path_ + "Resources/";
}

ProgramFolder::ProgramFolder(const StationFolders& folders)
    : path_(folders.station), resources_(folders.resources) {}

std::string ProgramFolder::Under(std::string_view relative) const {
    return path_ + std::string(relative);
}

std::string ProgramFolder::Resource(std::string_view name) const {
    return resources_ + std::string(name);
}
