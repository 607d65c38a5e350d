/*
 * Builds the text that identifies an analyzer from its bridge's serial number, or its port name,
 * and its probe answer. BridgeSerialNumber looks first in the station ports folder and then asks
 * udev; DeviceIdentity joins the parts. Both pass device text through Printable, so spaces,
 * control characters and non-ASCII bytes do not reach the result from there.
 */
#include "common/programme/device_identity.h"

#include <libudev.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/port_map.h"
#include "platform/safe_file.h"

namespace {

// A serial number is read from a device: kept to printable ASCII and short.
std::string Printable(const std::string& text, std::size_t limit) {
    // Unwanted characters are dropped, not replaced, and the limit counts kept ones: "A 1" becomes
    // "A1".
    std::string kept;
    for (const char c : text) {
        if (c > ' ' && c < 127 && kept.size() < limit) {
            kept += c;
        }
    }
    return kept;
}

// The "serial=" line of the COM<n>.txt beside a STATION_PORTS entry.
std::string StationPortSerial(const std::string& devicePath) {
    const std::string folder = StationPortsFolder();
    if (folder.empty() || devicePath.rfind(folder, 0) != 0) {
        return {};
    }
    std::string text;
    if (!ReadWholeFile(devicePath + ".txt", text, 4096)) {
        return {};
    }
    // The key counts only at the start of the text or of a line. For "serial=AB12\r\n" the line
    // ends at 11, and 11 - 0 - 7 leaves the four characters of the value.
    const std::size_t at = text.find("serial=");
    if (at == std::string::npos || (at != 0 && text[at - 1] != '\n')) {
        return {};
    }
    const std::size_t end = text.find_first_of("\r\n", at);
    return text.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// Resolves links first, because udev looks the tty up by its kernel name, the last part of the
// real path. Every failure gives an empty string.
std::string UsbSerialOf(const std::string& devicePath) {
    std::error_code error;
    const std::filesystem::path node = std::filesystem::canonical(devicePath, error);
    if (error) {
        return {};
    }
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return {};
    }
    // Declared after the context, so it is released before it. The serial text belongs to this
    // device and is copied into the returned string before that happens.
    std::unique_ptr<udev_device, UdevUnref> device(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", node.filename().c_str()));
    if (!device) {
        return {};
    }
    // The parent belongs to the device and is released with it.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
    const char* serial = usb != nullptr ? udev_device_get_sysattr_value(usb, "serial") : nullptr;
    return serial != nullptr ? serial : "";
}

}  // namespace

std::string BridgeSerialNumber(const std::string& devicePath) {
    const std::string fromFolder = StationPortSerial(devicePath);
    return Printable(fromFolder.empty() ? UsbSerialOf(devicePath) : fromFolder, 40);
}

// At most 4 + 40 + 2 + 12 + 1 = 59 characters, which fits the 64-byte device field of a log entry
// uncut; cases and checks are matched by comparing that field.
std::string DeviceIdentity(const std::string& serialNumber, const std::string& portName,
                           const std::string& probeAnswer) {
    const std::string serial = Printable(serialNumber, 40);
    std::string identity = serial.empty() ? Printable(portName, 20) : "USB " + serial;
    const std::string answer = Printable(probeAnswer, 12);
    if (!answer.empty()) {
        identity += " (" + answer + ")";
    }
    return identity;
}
