/*
 * Decides where a station reads its resources and writes its files, then makes the writing folder
 * ready. The executable's location, the arguments and the environment are gathered first and
 * handed to ResolveStationFolders, which also probes the disk to tell an installed layout from a
 * self-contained one. At start the resolved folder is created if missing, and the process's file
 * mode mask is then derived from its mode, so the order of those two steps matters. Folder strings
 * are joined by plain concatenation, which relies on their ending with '/'.
 */
#include "platform/station_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef STATION_DATA_FROM_BIN
// Relative to the executable's folder and joined to neighbouring literals, so a build that
// overrides it must supply a string literal without a trailing slash.
#define STATION_DATA_FROM_BIN "../share"
#endif
#ifndef STATION_HELPERS_FROM_BIN
#define STATION_HELPERS_FROM_BIN "../libexec/stations"
#endif

namespace fs = std::filesystem;

namespace {

// An empty folder becomes "/", the root, not the current folder.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The prefix's share/<package>/ when the executable lies in the prefix's bin.
std::string InstalledShareFolder(const StationIdentity& station,
                                 const std::string& executableFolder) {
    // The ".." is resolved in the text alone, without consulting the disk: "/usr/bin/" with
    // package "qervo-station" gives "/usr/share/qervo-station/".
    return fs::path(executableFolder + STATION_DATA_FROM_BIN "/" + station.package)
               .lexically_normal()
               .string() +
           "/";
}

std::string DataHome() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is passed over in favour of HOME.
    if (dataHome != nullptr && dataHome[0] == '/') {
        return dataHome;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

}  // namespace

std::string ExecutableFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return "./";
    }
    return WithSlash(executable.parent_path().string());
}

std::string CurrentFolder() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? "./" : WithSlash(current.string());
}

std::optional<std::string> ChosenStationFolder(const std::vector<std::string>& arguments) {
    const std::string option = kStationFolderOption;
    std::optional<std::string> chosen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The separate form consumes the next argument whatever it looks like; as the very last
        // argument the option has no value and is ignored.
        if (arguments[i] == option && i + 1 < arguments.size()) {
            chosen = arguments[++i];
        } else if (arguments[i].rfind(option + "=", 0) == 0) {
            chosen = arguments[i].substr(option.size() + 1);
        }
    }
    // An empty last value, as in "--station-folder=", discards earlier ones too and falls through
    // to the variable.
    if (chosen && !chosen->empty()) {
        return chosen;
    }
    const char* variable = std::getenv(kStationFolderVariable);
    if (variable != nullptr && variable[0] != '\0') {
        return std::string(variable);
    }
    return std::nullopt;
}

StationFolders ResolveStationFolders(const StationIdentity& station,
                                     const std::string& executableFolder,
                                     const std::optional<std::string>& chosen,
                                     const std::string& dataHome,
                                     const std::string& currentFolder) {
    StationFolders folders;
    const std::string share = InstalledShareFolder(station, executableFolder);
    // Resources beside the executable win over those in the prefix's share.
    const bool packaged =
        !IsFolder(executableFolder + "Resources") && IsFolder(share + "Resources");
    if (packaged) {
        folders.resources = share + "Resources/";
    } else {
        folders.resources = executableFolder + "Resources/";
    }
    // A program folder its user cannot write (copied under /opt by root) is
    // installed as much as a packaged one.
    folders.installed = packaged || access(executableFolder.c_str(), W_OK) != 0;
    // A choice moves only the station's files; `resources` and `installed` stay as decided above.
    if (chosen) {
        // A relative choice is taken from the current folder, as a shell user expects.
        const std::string path = (*chosen)[0] == '/' ? *chosen : currentFolder + *chosen;
        // With current folder "/home/ann/", the choice "../data" becomes "/home/data/".
        folders.station = WithSlash(fs::path(path).lexically_normal().string());
    } else if (folders.installed) {
        folders.station = WithSlash(dataHome) + station.name + "/";
    } else {
        // Both folders are used as given, so the caller must pass them ending with '/'.
        folders.station = station.writesInCurrentFolder ? currentFolder : executableFolder;
    }
    return folders;
}

StationFolders StationFoldersOfProcess(const StationIdentity& station,
                                       const std::vector<std::string>& arguments) {
    return ResolveStationFolders(station, ExecutableFolder(), ChosenStationFolder(arguments),
                                 DataHome(), CurrentFolder());
}

StationFolders StartStationFolders(const StationIdentity& station, const QStringList& arguments,
                                   const QLoggingCategory& log) {
    std::vector<std::string> texts;
    for (const QString& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    StationFolders folders = StationFoldersOfProcess(station, texts);
    qCInfo(log, "%s starting; station folder %s (%s); resources %s", station.title.c_str(),
           folders.station.c_str(), folders.installed ? "installed" : "self-contained",
           folders.resources.c_str());
    // Must come before the mask is set, which reads the folder's mode. A newly made 0700 folder
    // leads to mask 077, hence files of mode 600.
    if (const std::string cause = PrepareStationFolder(folders.station); !cause.empty()) {
        qCWarning(log, "The station folder cannot be made: %s", cause.c_str());
    }
    const mode_t mask = FollowStationFolderAccess(folders.station);
    qCDebug(log, "New files in the station folder: mode %03o", 0666 & ~mask);
    return folders;
}

std::string PrepareStationFolder(const std::string& folder) {
    if (IsFolder(folder)) {
        return {};
    }
    std::error_code error;
    fs::path path(folder);
    // New folders for the owner only; create_directories would take the umask.
    fs::path made;
    for (const fs::path& part : path) {
        made /= part;
        // A trailing '/' yields an empty last part, which names no further folder.
        if (part.empty() || IsFolder(made.string())) {
            continue;
        }
        // EEXIST counts as made, since another process may create the folder after the check.
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            return made.string() + ": " + std::strerror(errno);
        }
    }
    return {};
}

mode_t FollowStationFolderAccess(const std::string& folder) {
    // The mask can be read only by setting it, so it is briefly 0; a file created by another
    // thread meanwhile would get its full requested mode.
    const mode_t current = umask(0);
    struct stat info {};
    mode_t mask = current;
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // Owner bits come from the old mask, group and other bits from the folder alone. Folder
        // 2770 with old mask 022 gives 007, so files get 660; folder 0777 gives 002, so 664.
        mask = (current & S_IRWXU) | (~info.st_mode & (S_IRWXG | S_IRWXO)) | S_IWOTH;
    }
    umask(mask);
    return mask;
}

std::string StationHelperPath(const std::string& fileName) {
    const std::string executableFolder = ExecutableFolder();
    std::string beside = executableFolder + fileName;
    // Only existence is tested, not the right to execute; the fallback path is returned untested.
    if (access(beside.c_str(), F_OK) == 0) {
        return beside;
    }
    return fs::path(executableFolder + STATION_HELPERS_FROM_BIN "/" + fileName)
        .lexically_normal()
        .string();
}
