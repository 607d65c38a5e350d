#pragma once
// What a save of the configuration file reports to the window that asked for it.
#include <string>

struct SaveResult {
    bool ok = true;
    std::string cause;  // when not ok: what failed, naming the file
};
