#pragma once
// A fresh temporary folder for one test, removed with everything in it afterwards.
#include <string>

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // The folder's path, ending with '/'.
    const std::string& path() const { return path_; }
    // Removes everything in the folder; the folder stays.
    void Empty() const;

  private:
    std::string path_;
};
