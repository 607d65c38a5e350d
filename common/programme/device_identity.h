#pragma once
// Which analyzer a check or a test belongs to: its serial bridge's USB serial
// number as the system reports it, with the analyzer's answer to the probe.
// A bridge without a serial number is known by its port name instead.
#include <string>

// The USB serial number of the bridge behind the tty `devicePath` (links are
// followed); empty when it has none or is no USB device. A port of the
// STATION_PORTS folder (COM<n> there) takes the "serial=" line of its
// COM<n>.txt, as a test or a site lays it out.
std::string BridgeSerialNumber(const std::string& devicePath);

// "USB 0001A2B3 (i7)", or "COM5 (i7)" without a serial number; the answer is
// left out when there is none. Only printable characters are kept, at most 60.
std::string DeviceIdentity(const std::string& serialNumber, const std::string& portName,
                           const std::string& probeAnswer);
