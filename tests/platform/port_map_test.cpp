/*
 * Checks the mapping from port numbers and COM names to device paths, and from fixed device paths
 * back to numbers. Each test first installs a ports folder through ScopedStationPorts, because a
 * lookup by number consults that folder before the fixed map. An empty folder or an empty folder
 * name leaves the fixed map alone to answer.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/port_map.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_folder.h"

namespace {

struct FixedEntry {
    int number;
    const char* device;
};

// The ends of the three ranges: 1 to 32 are ttyS, 33 to 64 ttyUSB, 65 to 96 ttyACM, with each
// device counted from 0. Port 36 is thus 36 - 33 = ttyUSB3.
const FixedEntry kFixedMap[] = {
    {1, "/dev/ttyS0"},     {32, "/dev/ttyS31"},  {33, "/dev/ttyUSB0"},  {36, "/dev/ttyUSB3"},
    {64, "/dev/ttyUSB31"}, {65, "/dev/ttyACM0"}, {96, "/dev/ttyACM31"},
};

TEST(PortMap, FixedMapBothWays) {
    ScratchFolder empty;
    ScopedStationPorts ports(empty.path());
    for (const FixedEntry& entry : kFixedMap) {
        EXPECT_EQ(PortDevicePath(entry.number), entry.device);
        EXPECT_EQ(PortNumberForDevice(entry.device), entry.number);
    }
    for (int outside : {0, -1, 97, 1000}) {
        EXPECT_EQ(PortDevicePath(outside), "") << outside;
    }
    // ttyS32 is one past the last ttyS port; the others have a missing, malformed or overlong
    // number, or another prefix. The answer 0 is no valid port number.
    for (const char* other : {"/dev/ttyS32", "/dev/ttyUSB", "/dev/ttyUSB1x", "/dev/ttyUSB-1",
                              "/dev/pts/3", "/dev/ttyS01234567890", "ttyS0", ""}) {
        EXPECT_EQ(PortNumberForDevice(other), 0) << other;
    }
}

TEST(PortMap, PortsFolderEntriesComeFirst) {
    ScratchFolder folder;
    ScopedStationPorts ports(folder.path());
    PseudoTerminal device;
    const std::string link = device.LinkAsPort(folder.path(), 1);
    EXPECT_EQ(PortDevicePath(1), link);          // before /dev/ttyS0
    EXPECT_EQ(PortDevicePath(2), "/dev/ttyS1");  // no entry: the fixed map

    // The device node itself as the entry.
    struct stat slave;
    ASSERT_EQ(stat(device.slavePath().c_str(), &slave), 0);
    // 120 lies above the fixed map's 96, so a path for it can come from the folder entry alone.
    const std::string node = folder.path() + "COM120";
    // Making a device node usually needs privileges; without them this check is passed over.
    if (mknod(node.c_str(), S_IFCHR | 0600, slave.st_rdev) == 0) {
        EXPECT_EQ(PortDevicePath(120), node);
    }
    EXPECT_EQ(PortDevicePath(121), "");
    EXPECT_EQ(PortNumberForDevice(link), 0);  // the reverse covers the fixed map only
}

TEST(PortMap, StationPortsFolderEndsWithSeparator) {
    {
        ScopedStationPorts ports("/some/where");
        EXPECT_EQ(StationPortsFolder(), "/some/where/");
    }
    {
        ScopedStationPorts ports("");
        // An empty name gets no separator, which would turn it into the root folder.
        EXPECT_EQ(StationPortsFolder(), "");
        EXPECT_EQ(PortDevicePath(3), "/dev/ttyS2");
    }
}

TEST(PortMap, BothDeviceNameFormsResolveAlike) {
    ScratchFolder folder;
    ScopedStationPorts ports(folder.path());
    PseudoTerminal device;
    const std::string link = device.LinkAsPort(folder.path(), 12);
    EXPECT_EQ(PortDevicePathForName("COM12"), link);
    EXPECT_EQ(PortDevicePathForName("\\\\.\\COM12"), link);
    EXPECT_EQ(PortDevicePathForName("COM9"), "/dev/ttyS8");
    EXPECT_EQ(PortDevicePathForName("\\\\.\\COM40"), "/dev/ttyUSB7");
    // COM12 has an entry here, yet a name that walks through it and back is still refused.
    for (const char* bad : {"COM0", "COM", "COMx", "COM5 ", "COM-5", "\\\\.\\COM", "\\\\COM5",
                            "LPT1", "com5", "COM12/../COM12", ""}) {
        EXPECT_EQ(PortDevicePathForName(bad), "") << bad;
    }
}

}  // namespace
