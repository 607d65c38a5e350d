#pragma once
// One data file a year in a station's Data folder, named by the station's prefix.
#include <string>
#include <string_view>

// dataFolder (ending with '/') + "<PREFIX>_<year>.DAT", the file name in upper case.
std::string YearlyFilePath(const std::string& dataFolder, std::string_view prefix, int year);
