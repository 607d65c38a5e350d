#pragma once
// Finding the analyzer's serial port. The analyzer sits behind a USB serial
// bridge whose port number differs from machine to machine; the station finds
// it by the device's display texts ("STMicroelectronics"), or, for the default
// port of a new configuration, by the bridge's cp210x driver.
//
// Present devices come from the system's tty devices (through udev) and from
// the COM<n> entries of the STATION_PORTS folder, whose COM<n>.txt beside them
// carries the texts the system would report.
#include <optional>
#include <string>
#include <vector>

struct PortCandidate {
    std::string friendlyName;       // e.g. "Virtual COM Port (COM5)"
    std::string deviceDescription;  // e.g. "STMicroelectronics Virtual COM Port"
    std::string portName;           // e.g. "COM5", cut from the friendly name
};

// All present serial devices, system devices first, then the STATION_PORTS
// entries in port-number order. Devices without texts, and printer ports
// (texts containing "LPT"), are left out.
std::vector<PortCandidate> EnumeratePortCandidates();

// The port number of the first present cp210x bridge, among the system's tty
// devices and the STATION_PORTS entries; none when there is none.
std::optional<int> FindBridgePort();

// True when the friendly name or the description contains "STMicroelectronics"
// (exact, case-sensitive).
bool IsAnalyzerCandidate(const PortCandidate& candidate);

// The port name within a friendly name: the text between the first '(' and the
// last ')'. Without '(' the text before the last ')'; without ')' the text after
// the first '('; with neither the whole name; when the last ')' comes before the
// first '(' the text after the first '('.
std::string CutPortName(const std::string& friendlyName);

// The number that starts after the first three characters of a port name
// (leading digits only): "COM5" -> 5, "COM12" -> 12; 0 when there are none.
int PortNumberOfName(const std::string& portName);

// ---- The pieces beneath, open to tests ----

// What udev tells of one tty device.
struct TtyDeviceRecord {
    std::string devnode;             // /dev/ttyUSB0
    bool hasParent = false;          // virtual terminals have none
    std::string parentDriver;        // driver of the direct parent ("serial8250", "usb", ...)
    std::string modelFromDatabase;   // ID_MODEL_FROM_DATABASE
    std::string model;               // ID_MODEL
    std::string usbProduct;          // "product" attribute of the usb device parent
    std::string vendorFromDatabase;  // ID_VENDOR_FROM_DATABASE
    std::string vendor;              // ID_VENDOR
    std::string usbManufacturer;     // "manufacturer" attribute of the usb device parent
    std::string serialDriver;        // kernel driver of the usb-serial parent ("cp210x")
};

// One COM<n> entry of the STATION_PORTS folder with its COM<n>.txt lines.
struct StationPortEntry {
    int portNumber = 0;
    std::string friendlyText;  // line 1, empty when missing
    std::string description;   // line 2, empty when missing
    std::string driver;        // "cp210x" when line 3 is "driver=cp210x"
};

// The tty devices udev knows of, in its order.
std::vector<TtyDeviceRecord> ListTtyDevices();
// The present COM<n> entries of `folder` (ending with '/'), in port-number
// order; none when the folder is empty text or missing. A link whose device
// has gone is not present.
std::vector<StationPortEntry> ListStationPortEntries(const std::string& folder);

// The candidate for one device; false when it is left out (no parent, an idle
// legacy port, no texts, no port number, or a printer port).
bool CandidateFromTtyDevice(const TtyDeviceRecord& device, int portNumber,
                            PortCandidate& candidate);
bool CandidateFromStationEntry(const StationPortEntry& entry, PortCandidate& candidate);

std::vector<PortCandidate> CandidatesFrom(const std::vector<TtyDeviceRecord>& devices,
                                          const std::vector<StationPortEntry>& entries);
// The port number of the first cp210x bridge among devices, then entries; 0 when none.
int BridgePortFrom(const std::vector<TtyDeviceRecord>& devices,
                   const std::vector<StationPortEntry>& entries);
