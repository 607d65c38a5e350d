#pragma once
// The station's folder, ending with '/': QERVO.CFG and the folders Data,
// Photo and AutoMonthlyBackup lie in it. Its Resources are read from beside
// the executable in a self-contained program folder (where the station folder
// is that program folder) or from the installed share folder. The station
// context holds the one its windows and files use.
#include <string>
#include <string_view>

struct StationFolders;

class ProgramFolder {
  public:
    // The folder the running executable lies in, with its Resources.
    static ProgramFolder OfExecutable();
    // `path`, with a '/' added when it does not end with one (empty: the working
    // folder); its Resources beneath it.
    explicit ProgramFolder(std::string path);
    // The station folder and the Resources folder the start-up resolved.
    explicit ProgramFolder(const StationFolders& folders);

    const std::string& path() const { return path_; }
    // A file or folder beneath it: Under("QERVO.CFG"), Under("Data").
    std::string Under(std::string_view relative) const;
    // The Resources folder, ending with '/'.
    const std::string& resources() const { return resources_; }
    // A run-time resource: Resource("START").
    std::string Resource(std::string_view name) const;

  private:
    std::string path_;
    std::string resources_;
};
