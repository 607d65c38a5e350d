#pragma once
// Port numbers stay the stations' currency. Number n resolves first through the
// folder named by STATION_PORTS (an entry COM<n>: a link to a terminal device or
// the device itself), then through the fixed map COM1-32 -> /dev/ttyS0-31,
// COM33-64 -> /dev/ttyUSB0-31, COM65-96 -> /dev/ttyACM0-31.
#include <string>

// The device path for port number `portNumber`; empty when the number maps to nothing.
std::string PortDevicePath(int portNumber);
// The device path for a station device name, "COM9" or "\\\\.\\COM10"; empty when none.
std::string PortDevicePathForName(const std::string& deviceName);
// The port number of a device node of the fixed map (/dev/ttyUSB3 -> 36); 0 when none.
int PortNumberForDevice(const std::string& devicePath);
// The STATION_PORTS folder, ending with '/'; empty when the variable is not set.
std::string StationPortsFolder();
