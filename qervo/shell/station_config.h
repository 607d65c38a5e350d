#pragma once
// QERVO.CFG: the station settings and the table of registered subjects, as
// raw little-endian images (40 bytes of settings, a 32-bit count, 30-byte entries).
#include <cstdint>
#include <string>
#include <vector>

#include "qervo/shell/config_entries.h"
#include "qervo/shell/program_folder.h"

// folder + "QERVO.CFG".
std::string ConfigPath(const ProgramFolder& folder);

// A file shorter than its subject count says, longer by more than one entry,
// or with a negative count, loads the whole entries it holds; the operator is told once, and a copy
// of the damaged file is kept beside it before anything writes over it. `settings` and `subjects`
// (entry 0 is NONE / ANYBODY) are changed only when the file could be read.
// False only when there is no such file. Anything else at its place (a folder,
// a pipe, a device, a file larger than the format holds, a file that cannot be
// read) is told with its name and cause, left as it is, and the defaults are in
// force.
bool ConfigLoad(const ProgramFolder& folder, StationConfig& settings,
                std::vector<SubjectEntry>& subjects);
// Writes the default settings and the single entry NONE / ANYBODY; on success
// they become `settings` and `subjects`, which stay as they were otherwise.
bool ConfigCreate(const ProgramFolder& folder, StationConfig& settings,
                  std::vector<SubjectEntry>& subjects);
bool ConfigSave(const ProgramFolder& folder, const StationConfig& settings,
                const std::vector<SubjectEntry>& subjects);
