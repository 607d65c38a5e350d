/*
 * Translates between port numbers, station device names and device paths. Names are parsed to a
 * number and then take the same route as numbers: an entry in the ports folder wins, and the fixed
 * table is the fallback. The way back, from path to number, knows the fixed table only. Zero, or
 * an empty string, stands for no match throughout.
 */
#include "platform/port_map.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace {

struct FixedRange {
    int firstNumber;
    const char* nodePrefix;
};
// COM1-32, COM33-64 and COM65-96: 32 nodes each, numbered from 0.
constexpr FixedRange kFixedRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
constexpr int kNodesPerRange = 32;

// A decimal number of 1 to 9 digits and nothing else; -1 otherwise.
int ParseDecimal(std::string_view digits) {
    // Nine digits at most keep the value at 999999999 or less, which fits a 32-bit int, so the
    // loop below needs no overflow check.
    if (digits.empty() || digits.size() > 9) {
        return -1;
    }
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string FixedDevicePath(int portNumber) {
    for (const FixedRange& range : kFixedRanges) {
        // Port 36 gives 35 for the first range, which is too high, then 36 - 33 = 3 for the
        // second, hence /dev/ttyUSB3. Port 97 fits no range and yields an empty path.
        const int node = portNumber - range.firstNumber;
        if (node >= 0 && node < kNodesPerRange) {
            return range.nodePrefix + std::to_string(node);
        }
    }
    return {};
}

int FixedPortNumber(std::string_view devicePath) {
    for (const FixedRange& range : kFixedRanges) {
        const std::string_view prefix = range.nodePrefix;
        if (devicePath.substr(0, prefix.size()) != prefix) {
            continue;
        }
        const int node = ParseDecimal(devicePath.substr(prefix.size()));
        // A bad or missing number is -1 and fails here, as does a node past 31: /dev/ttyS32 has no
        // port number.
        if (node >= 0 && node < kNodesPerRange) {
            return range.firstNumber + node;
        }
    }
    return 0;
}

}  // namespace

std::string StationPortsFolder() {
    const char* folder = std::getenv("STATION_PORTS");
    if (folder == nullptr || *folder == '\0') {
        return {};
    }
    std::string path = folder;
    // path is not empty here, so back() is valid.
    if (path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string PortDevicePath(int portNumber) {
    if (portNumber <= 0) {
        return {};
    }
    const std::string folder = StationPortsFolder();
    if (!folder.empty()) {
        // The entry itself is the path: opening it follows a link to the device.
        std::string entry = folder + "COM" + std::to_string(portNumber);
        struct stat info;
        // lstat looks at the entry itself, so a link whose device is unplugged still counts and
        // the number does not slip to the fixed map.
        if (lstat(entry.c_str(), &info) == 0) {
            return entry;
        }
    }
    return FixedDevicePath(portNumber);
}

std::string PortDevicePathForName(const std::string& deviceName) {
    std::string_view name = deviceName;
    constexpr std::string_view kLongPrefix = "\\\\.\\";
    if (name.substr(0, kLongPrefix.size()) == kLongPrefix) {
        name.remove_prefix(kLongPrefix.size());
    }
    // The comparison is case-sensitive: "com9" gives an empty path.
    if (name.substr(0, 3) != "COM") {
        return {};
    }
    const int number = ParseDecimal(name.substr(3));
    // Rejects both the -1 of a malformed number and "COM0". Leading zeros are accepted, so "COM09"
    // is port 9.
    return number > 0 ? PortDevicePath(number) : std::string();
}

int PortNumberForDevice(const std::string& devicePath) {
    return FixedPortNumber(devicePath);
}
