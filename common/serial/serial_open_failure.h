#pragma once
// The second line of the stations' "port cannot be opened" messages: the
// port, its device and the system's reason, and what to do about it.
#include <string>

#include "common/serial/serial_port.h"

// For example "COM5 (/dev/ttyS4) could not be opened: Permission denied. The
// station's user must be in the dialout group: sudo adduser <user> dialout,
// then log in again."
std::string SerialOpenFailureText(const SerialOpenFailure& failure);
