/*
 * Builds the message for a failed open by testing the record's cases in turn and, save for a
 * refused index with its fixed advice, ends it with what WhatToDo picks for the error number.
 */
#include "common/serial/serial_open_failure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string UserName() {
    const char* user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "<user>";
}

std::string WhatToDo(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return " The station's user must be in the dialout group: sudo adduser " + UserName() +
                   " dialout, then log in again.";
        case EBUSY:
            return " Another program holds the port: close it, or choose another port in the "
                   "settings.";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return " Check that the analyzer is plugged in and switched on, or choose another "
                   "port in the settings.";
        default:
            return " Check the analyzer's cable and the port chosen in the settings.";
    }
}

}  // namespace

std::string SerialOpenFailureText(const SerialOpenFailure& failure) {
    if (failure.port.empty()) {
        return "No port could be opened." + WhatToDo(ENOENT);
    }
    // Handled before the device text, because SerialPort::Open leaves the device empty and the
    // error number 0 for a refused index; further down it would read "(no device)" with advice
    // about the cable.
    if (failure.code == kCommIndexRefused) {
        return failure.port +
               " is not one of the ports this station can use (COM1 to COM6). Choose another "
               "port in the settings.";
    }
    std::string text = failure.port;
    text += failure.device.empty() ? " (no device)" : " (" + failure.device + ")";
    if (failure.code == 0) {
        return text + " opened, but no analyzer answered on it." + WhatToDo(0);
    }
    text += " could not be opened";
    // Some failures, such as line settings the device did not take, carry no error number;
    // strerror(0) would then add "Success" to the message.
    if (failure.errorNumber != 0) {
        text += ": ";
        text += std::strerror(failure.errorNumber);
    }
    return text + "." + WhatToDo(failure.errorNumber);
}
