#pragma once
// QERVO.CFG: the station settings and the table of registered subjects, as
// raw little-endian images (40 bytes of settings, a 32-bit count, 30-byte entries).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/io_outcome.h"
#include "qervo/settings/config_entries.h"
#include "qervo/settings/program_folder.h"

// folder + "QERVO.CFG".
std::string ConfigPath(const ProgramFolder& folder);

// What a load of QERVO.CFG found; the window layer tells the operator.
struct ConfigLoadResult {
    bool opened = false;  // the file could be read: `settings` and `subjects` are its
    // Shorter than its subject count says, longer by more than one entry, or
    // with a negative count: the whole entries it holds were loaded, and a
    // copy of the file kept beside it before anything writes over it.
    bool damaged = false;
    std::size_t loadedEntries = 0;
    std::string damagedCopy;  // the copy's path; empty when none could be made
    // Something other than a settings file stands at its place (a folder, a
    // pipe, a device, a file larger than the format holds, an unreadable
    // file): it is left as it is, the defaults are in force, and this says
    // which file and why.
    std::string refusal;
    explicit operator bool() const { return opened; }
};
// `settings` and `subjects` (entry 0 is NONE / ANYBODY) are changed only when
// the file could be read.
ConfigLoadResult ConfigLoad(const ProgramFolder& folder, StationConfig& settings,
                            std::vector<SubjectEntry>& subjects);
// What the operator is told of a damaged QERVO.CFG at `path`.
std::string DamagedConfigText(const std::string& path, const ConfigLoadResult& load);
// Writes the default settings and the single entry NONE / ANYBODY; on success
// they become `settings` and `subjects`, which stay as they were otherwise.
// A failure carries the system's reason.
IoOutcome ConfigCreate(const ProgramFolder& folder, StationConfig& settings,
                       std::vector<SubjectEntry>& subjects);
IoOutcome ConfigSave(const ProgramFolder& folder, const StationConfig& settings,
                     const std::vector<SubjectEntry>& subjects);
