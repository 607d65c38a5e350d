/*
 * The constructor makes a fresh folder under the system's temporary directory, and the destructor
 * removes it with everything in it. Between the two, Write and Read move whole files by full path,
 * and Empty clears the contents but keeps the folder for the next input.
 */
#pragma once
// A private folder for the file loaders' inputs, emptied after every input
// (a damaged input leaves its kept copy behind).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchFolder {
  public:
    ScratchFolder() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // The process id keeps runs at the same time apart. Two objects in one process would share
        // the folder, and the second would delete the first one's files.
        path_ = (base / ("station-fuzz-" + std::to_string(getpid()))).string();
        // An aborted run skips the destructor, so a folder left under a reused process id is
        // cleared here.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        // The closing slash lets callers append a bare file name to path().
        path_ += '/';
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }

    const std::string& path() const { return path_; }

    void Empty() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::filesystem::remove_all(entry.path());
        }
    }

    static void Write(const std::string& file, const std::uint8_t* data, std::size_t size) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::abort();
        }
    }

    // A file that cannot be opened reads as an empty string, just like an empty file.
    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string path_;
};

// Stops the run on a broken invariant, with the reason on stderr.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
