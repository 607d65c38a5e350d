#include "common/store/yearly_file.h"

#include <algorithm>

std::string YearlyFilePath(const std::string& dataFolder, std::string_view prefix, int year) {
    std::string name = std::string(prefix) + "_" + std::to_string(year) + ".dat";
    // Only the file name is turned to upper case; the folder keeps its own.
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return dataFolder + name;
}
