/*
 * Gathers serial ports from two sources, udev's tty list and a folder of COM<n> entries, and turns
 * them into candidates with display texts and a port name. The listing functions read the system
 * into plain records; the choosing functions work on those records and ask the port map for a
 * device's number. The candidate list and the bridge lookup start from the same records but filter
 * them differently, so a port can be the bridge without being a candidate. Nothing is cached: each
 * lookup scans both sources again.
 */
#include "common/serial/port_discovery.h"

#include <libudev.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/port_map.h"

namespace {

constexpr char kAnalyzerText[] = "STMicroelectronics";
constexpr char kBridgeDriver[] = "cp210x";
// Legacy serial ports without hardware hang off this placeholder platform
// device; listing them would bury the real ports under 32 idle ones.
constexpr char kIdleLegacyParentDriver[] = "serial8250";

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The result refers to one of the arguments, so they must outlive its use; the caller passes
// fields of a device record. It can still be empty, when all three are.
const std::string& FirstNonEmpty(const std::string& a, const std::string& b, const std::string& c) {
    if (!a.empty()) {
        return a;
    }
    return !b.empty() ? b : c;
}

std::string JoinTexts(const std::string& first, const std::string& second) {
    if (first.empty() || second.empty()) {
        return first + second;
    }
    return first + " " + second;
}

// The friendly name we build for a device: its product text and the port in
// parentheses. Parentheses within the product text ("USB Serial (CDC)") would
// move the cut of the port name off the port, so they become brackets.
std::string FriendlyName(std::string productText, int portNumber) {
    // "USB Serial (CDC)" on port 5 becomes "USB Serial [CDC] (COM5)". Its first '(' is then the
    // one before the port name, so CutPortName yields "COM5".
    std::replace(productText.begin(), productText.end(), '(', '[');
    std::replace(productText.begin(), productText.end(), ')', ']');
    return productText + " (COM" + std::to_string(portNumber) + ")";
}

// The two texts and the port name make the candidate; printer ports are left out.
bool MakeCandidate(const std::string& friendlyName, const std::string& description,
                   PortCandidate& candidate) {
    // The candidate is written on success alone; after a false result it still holds whatever the
    // caller had in it.
    if (friendlyName.empty() || description.empty()) {
        return false;
    }
    if (Contains(friendlyName, "LPT") || Contains(description, "LPT")) {
        return false;
    }
    candidate = {friendlyName, description, CutPortName(friendlyName)};
    return true;
}

// "COM<n>" with n a positive number and nothing else; 0 for any other name.
int StationEntryNumber(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0) {
        return 0;
    }
    if (!std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    // Leaves at most five digits, below the limit in PortNumberOfName: "COM99999" has eight
    // characters and passes, "COM100000" has nine and is refused. "COM0" gets through but yields
    // 0, the same as no entry.
    if (name.size() > 8) {
        return 0;
    }
    return PortNumberOfName(name);
}

std::string StripCarriageReturn(std::string line) {
    // std::getline removes the '\n' alone, so a file with CRLF line ends would leave a '\r' in the
    // display texts and make the comparison with "driver=cp210x" fail.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// ---- udev ----

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

std::string Text(const char* value) {
    // udev reports a missing value as null, from which a std::string must not be built. The text
    // is copied, so the record stays valid after the device is released.
    return value != nullptr ? value : "";
}

std::string Property(udev_device* device, const char* name) {
    return Text(udev_device_get_property_value(device, name));
}

std::string Attribute(udev_device* device, const char* name) {
    return device != nullptr ? Text(udev_device_get_sysattr_value(device, name)) : "";
}

std::string Driver(udev_device* device) {
    return device != nullptr ? Text(udev_device_get_driver(device)) : "";
}

// Parents returned by udev belong to the child and are not released here.
TtyDeviceRecord RecordOf(udev_device* device) {
    TtyDeviceRecord record;
    record.devnode = Text(udev_device_get_devnode(device));
    udev_device* parent = udev_device_get_parent(device);
    record.hasParent = parent != nullptr;
    record.parentDriver = Driver(parent);
    record.modelFromDatabase = Property(device, "ID_MODEL_FROM_DATABASE");
    record.model = Property(device, "ID_MODEL");
    record.vendorFromDatabase = Property(device, "ID_VENDOR_FROM_DATABASE");
    record.vendor = Property(device, "ID_VENDOR");
    // Climbs from the tty to the USB device, where the product and manufacturer attributes sit. A
    // port that is not on USB gets null here, which Attribute turns into empty text.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    record.usbProduct = Attribute(usb, "product");
    record.usbManufacturer = Attribute(usb, "manufacturer");
    udev_device* usbSerial =
        udev_device_get_parent_with_subsystem_devtype(device, "usb-serial", nullptr);
    record.serialDriver = Driver(usbSerial);
    // A CDC port, for example, has no usb-serial parent, so the driver udev noted as a property is
    // taken instead. BridgePortFrom compares this field.
    if (record.serialDriver.empty()) {
        record.serialDriver = Property(device, "ID_USB_DRIVER");
    }
    return record;
}

}  // namespace

std::string CutPortName(const std::string& friendlyName) {
    const std::size_t open = friendlyName.find('(');
    const std::size_t close = friendlyName.rfind(')');
    if (open == std::string::npos && close == std::string::npos) {
        return friendlyName;
    }
    if (open == std::string::npos) {
        return friendlyName.substr(0, close);
    }
    if (close == std::string::npos || close < open) {
        return friendlyName.substr(open + 1);
    }
    return friendlyName.substr(open + 1, close - open - 1);
}

int PortNumberOfName(const std::string& portName) {
    if (portName.size() <= 3) {
        return 0;
    }
    // Leading digits only; a number too long for a port is no port.
    int number = 0;
    for (std::size_t i = 3; i < portName.size() && portName[i] >= '0' && portName[i] <= '9'; ++i) {
        // Tested before the next digit is added, so the number stays at or below 999999 and cannot
        // overflow: "COM999999" gives 999999, a further digit makes the result 0.
        if (number > 99999) {
            return 0;
        }
        number = number * 10 + (portName[i] - '0');
    }
    return number;
}

bool IsAnalyzerCandidate(const PortCandidate& candidate) {
    return Contains(candidate.friendlyName, kAnalyzerText) ||
           Contains(candidate.deviceDescription, kAnalyzerText);
}

bool CandidateFromTtyDevice(const TtyDeviceRecord& device, int portNumber,
                            PortCandidate& candidate) {
    if (!device.hasParent || device.parentDriver == kIdleLegacyParentDriver || portNumber <= 0) {
        return false;
    }
    // The product text is required, while an empty maker just drops out of the description. Names
    // from udev's hardware database win over what the device reports.
    const std::string& product =
        FirstNonEmpty(device.modelFromDatabase, device.usbProduct, device.model);
    const std::string& maker =
        FirstNonEmpty(device.vendorFromDatabase, device.usbManufacturer, device.vendor);
    if (product.empty()) {
        return false;
    }
    return MakeCandidate(FriendlyName(product, portNumber), JoinTexts(maker, product), candidate);
}

bool CandidateFromStationEntry(const StationPortEntry& entry, PortCandidate& candidate) {
    // Must come before FriendlyName, which would turn an empty text into " (COM5)", no longer
    // empty to MakeCandidate. An empty description is left for MakeCandidate to refuse.
    if (entry.friendlyText.empty()) {
        return false;
    }
    return MakeCandidate(FriendlyName(entry.friendlyText, entry.portNumber), entry.description,
                         candidate);
}

std::vector<PortCandidate> CandidatesFrom(const std::vector<TtyDeviceRecord>& devices,
                                          const std::vector<StationPortEntry>& entries) {
    // The two sources are appended without comparing them, so a port number present in both is
    // listed twice.
    std::vector<PortCandidate> candidates;
    PortCandidate candidate;
    for (const TtyDeviceRecord& device : devices) {
        if (CandidateFromTtyDevice(device, PortNumberForDevice(device.devnode), candidate)) {
            candidates.push_back(candidate);
        }
    }
    for (const StationPortEntry& entry : entries) {
        if (CandidateFromStationEntry(entry, candidate)) {
            candidates.push_back(candidate);
        }
    }
    return candidates;
}

int BridgePortFrom(const std::vector<TtyDeviceRecord>& devices,
                   const std::vector<StationPortEntry>& entries) {
    for (const TtyDeviceRecord& device : devices) {
        if (device.serialDriver == kBridgeDriver) {
            const int number = PortNumberForDevice(device.devnode);
            // A bridge to which the port map gives no number is passed over and the search goes
            // on, so a later device or a folder entry can still be found.
            if (number > 0) {
                return number;
            }
        }
    }
    for (const StationPortEntry& entry : entries) {
        if (entry.driver == kBridgeDriver) {
            // ListStationPortEntries returns positive numbers, lowest first, so the number needs
            // no check here.
            return entry.portNumber;
        }
    }
    return 0;
}

std::vector<TtyDeviceRecord> ListTtyDevices() {
    std::vector<TtyDeviceRecord> records;
    // Declared before the enumeration and the devices, so that it is released after them.
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context) {
        return records;
    }
    std::unique_ptr<udev_enumerate, UdevDeleter> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0) {
        return records;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        std::unique_ptr<udev_device, UdevDeleter> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (device && udev_device_get_devnode(device.get()) != nullptr) {
            records.push_back(RecordOf(device.get()));
        }
    }
    return records;
}

std::vector<StationPortEntry> ListStationPortEntries(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<StationPortEntry> entries;
    if (folder.empty()) {
        return entries;
    }
    std::error_code error;
    // With the error_code forms a missing or unreadable folder ends the loop instead of throwing;
    // a failure midway keeps the entries read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const int number = StationEntryNumber(name);
        // exists() follows the link: an entry whose device has gone is not present.
        std::error_code ignored;
        if (number <= 0 || !fs::exists(it->path(), ignored)) {
            continue;
        }
        StationPortEntry station;
        station.portNumber = number;
        // A missing text file is no error: the reads fail, the texts stay empty, and
        // CandidateFromStationEntry later drops the entry.
        std::ifstream texts(it->path().string() + ".txt");
        std::string line;
        if (std::getline(texts, line)) {
            station.friendlyText = StripCarriageReturn(line);
        }
        if (std::getline(texts, line)) {
            station.description = StripCarriageReturn(line);
        }
        // A third line "driver=cp210x" lets a test folder stand in for the
        // bridge the default port is looked up by.
        if (std::getline(texts, line) && StripCarriageReturn(line) == "driver=cp210x") {
            station.driver = kBridgeDriver;
        }
        entries.push_back(station);
    }
    // A directory is read in no particular order; sorting lets BridgePortFrom settle on the
    // lowest-numbered bridge entry.
    std::sort(entries.begin(), entries.end(),
              [](const StationPortEntry& a, const StationPortEntry& b) {
                  return a.portNumber < b.portNumber;
              });
    return entries;
}

std::vector<PortCandidate> EnumeratePortCandidates() {
    return CandidatesFrom(ListTtyDevices(), ListStationPortEntries(StationPortsFolder()));
}

std::optional<int> FindBridgePort() {
    const int number =
        BridgePortFrom(ListTtyDevices(), ListStationPortEntries(StationPortsFolder()));
    if (number <= 0) {
        return std::nullopt;
    }
    return number;
}
