#pragma once
// What the stations tell of a file problem: the second line of their "file
// cannot be created" messages (the file, the system's reason and what to do
// about it), and the text for a damaged settings file.
#include <cstddef>
#include <string>

// For example "/opt/qervo/QERVO.CFG: Read-only file system. The folder must
// be writable by the station's user: install the station in a writable folder
// or give its user write permission there." `errorNumber` 0 names no reason.
std::string CannotCreateFileText(const std::string& path, int errorNumber);

// What the operator is told of a damaged settings file: how many subject
// entries could be loaded, and where the damaged copy is kept (empty: none).
std::string DamagedSettingsText(const std::string& path, std::size_t loadedEntries,
                                const std::string& damagedCopy);
