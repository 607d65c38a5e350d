#pragma once
// Where a station writes and where its program files lie.
//
// A self-contained program folder (the build's stations/<name>/: the
// executable with Resources beside it, writable) is both: the station writes
// beside its executable (QERVO) or in the current folder (Breath). An
// installed station (the executable in a prefix's bin with the resources in
// the prefix's share/<package>/, or in a folder its user cannot write) writes
// into a station folder of its own: the one the administrator chose with
// --station-folder or STATION_FOLDER, otherwise $XDG_DATA_HOME/<name> of the
// user running it. The option and the variable also move a self-contained
// station's files.
#include <sys/types.h>
#include <QLoggingCategory>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// What tells one station's installed layout.
struct StationIdentity {
    std::string name;     // "qervo": the station folder's name under $XDG_DATA_HOME
    std::string package;  // "qervo-station": its folder under the prefix's share
    std::string title;    // "QERVO station", for the log
    // Self-contained, the station writes in the current folder instead of
    // beside its executable (the Breath station).
    bool writesInCurrentFolder = false;
};

struct StationFolders {
    std::string station;    // what the station writes; ending with '/'
    std::string resources;  // the run-time Resources; ending with '/'
    bool installed = false;
};

// The environment variable and the command-line option naming the station folder.
inline constexpr char kStationFolderVariable[] = "STATION_FOLDER";
inline constexpr char kStationFolderOption[] = "--station-folder";

// The folder the running executable lies in, ending with '/' ("./" when unknown).
std::string ExecutableFolder();
// The absolute current folder, ending with '/' ("./" when unknown).
std::string CurrentFolder();

// The station folder chosen by `arguments` (--station-folder DIR or
// --station-folder=DIR; the last one counts), else by STATION_FOLDER; nothing
// when neither names one.
std::optional<std::string> ChosenStationFolder(const std::vector<std::string>& arguments);

// The folders of `station` run from `executableFolder`, with `chosen` the
// administrator's station folder, if any. `dataHome` stands for
// $XDG_DATA_HOME (or ~/.local/share) and `currentFolder` for the working folder.
StationFolders ResolveStationFolders(const StationIdentity& station,
                                     const std::string& executableFolder,
                                     const std::optional<std::string>& chosen,
                                     const std::string& dataHome, const std::string& currentFolder);

// The folders of this process: its executable, its arguments and environment.
StationFolders StationFoldersOfProcess(const StationIdentity& station,
                                       const std::vector<std::string>& arguments);

// The folders of this process, told in `log` at start (the station's title,
// its station folder, where its resources come from), with the station folder
// made when missing: a failure is logged and then shows up as the files that
// cannot be created.
StationFolders StartStationFolders(const StationIdentity& station, const QStringList& arguments,
                                   const QLoggingCategory& log);

// Makes the station folder and its parents (new folders readable by their
// owner only: it holds names and results). Empty on success, else the cause.
std::string PrepareStationFolder(const std::string& folder);

// What a station makes in its station folder (files, Data/, Photo/<ID>/ and
// the rest) gives the folder's group and others what the folder itself gives
// them, never the right to write to others: in a group's shared folder (mode
// 2770) the group may write what either operator made, in a private folder
// (0700) it stays private. Sets the process's file mode mask from the folder's
// mode (kept when the folder cannot be read) and returns the mask in force.
// Called once at start, before any thread is started.
mode_t FollowStationFolderAccess(const std::string& folder);

// A helper program or module of the stations (the camera module, the
// spreadsheet bridge): beside the executable in a self-contained folder, in
// the prefix's private program folder when installed.
std::string StationHelperPath(const std::string& fileName);
