#pragma once
// Finding the analyzer's USB serial bridge: the port of the first present
// cp210x bridge, as a 0-based port index.
#include <optional>
#include <string_view>

// The port index named by a port text such as "COM3": "COM" must end within
// the first ten characters; the digits after it give n, the index is n - 1
// (0 for COM0 or no digits). Empty when there is no such "COM".
std::optional<int> BreathPortIndexFromName(std::string_view portName);

// The bridge's port index; empty when no bridge is present.
std::optional<int> FindBreathPort();
