#pragma once
// QERVO.CFG: the station settings and the table of registered subjects, as
// raw little-endian images (40 bytes of settings, a 32-bit count, 30-byte entries).
#include <cstdint>
#include <string>
#include <vector>

#include "qervo/shell/config_entries.h"
#include "qervo/shell/program_folder.h"


// The settings in force and the subject table (entry 0 is NONE / ANYBODY).
extern StationConfig g_settings;
extern std::vector<SubjectEntry> g_subjects;

// ProgramFolder() + "QERVO.CFG".
std::string ConfigPath();

// A file shorter than its subject count says, or with a negative count, loads
// the whole entries it holds; the operator is told once, and a copy of the
// damaged file is kept beside it before anything writes over it.
bool ConfigLoad();
bool ConfigCreate();
bool ConfigSave();
