#pragma once
// The second line of the stations' "file cannot be created" messages: the
// file, the system's reason and what to do about it.
#include <string>

// For example "/opt/qervo/QERVO.CFG: Read-only file system. The folder must
// be writable by the station's user: install the station in a writable folder
// or give its user write permission there." `errorNumber` 0 names no reason.
std::string CannotCreateFileText(const std::string& path, int errorNumber);
