#pragma once
// The site programs' settings files: "key = value" lines, blank lines and
// lines starting with # left out. The file is hostile until read: it must be
// a regular file of at most kLargestSettingsFile bytes, each line at most
// kLongestSettingsLine bytes and free of NUL; a file or line that is not is
// refused with its line number and the reason, before any key is taken.
// Which keys a program knows and what their values may be is its own reader's.
#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t kLargestSettingsFile = 64 * 1024;
inline constexpr std::size_t kLongestSettingsLine = 4096;

struct SettingLine {
    int number = 0;  // from 1
    std::string key;
    std::string value;
};

struct SettingsFile {
    bool ok = false;
    std::string error;  // "<path>: <reason>" or "<path>:<line>: <reason>"
    std::string path;
    bool othersMayRead = false;  // group or others have any right on it
    std::vector<SettingLine> lines;

    // "<path>:<line>: ", to put before a reader's own refusal of `line`.
    std::string Where(const SettingLine& line) const;
};

SettingsFile ReadSettingsFile(const std::string& path);

// Whether a libpq connection string names a password (a passfile is no password).
bool NamesPassword(const std::string& connection);
