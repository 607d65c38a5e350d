#pragma once
// The station's program folder, ending with '/': QERVO.CFG and the folders
// Data, Photo, Resources and AutoMonthlyBackup lie in it. The station context
// holds the one its windows and files use; by default the executable's folder.
#include <string>
#include <string_view>

class ProgramFolder {
  public:
    // The folder the running executable lies in.
    static ProgramFolder OfExecutable();
    // `path`, with a '/' added when it does not end with one (empty: the working folder).
    explicit ProgramFolder(std::string path);

    const std::string& path() const { return path_; }
    // A file or folder beneath it: Under("QERVO.CFG"), Under("Data").
    std::string Under(std::string_view relative) const;
    // Under("Resources/" + name).
    std::string Resource(std::string_view name) const;

  private:
    std::string path_;
};
