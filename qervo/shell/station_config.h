#pragma once
// QERVO.CFG: the station settings and the table of registered subjects, as
// raw little-endian images (40 bytes of settings, a 32-bit count, 30-byte entries).
#include <cstdint>
#include <string>
#include <vector>

struct StationConfig {
    std::int32_t sound;          // 1 = play the start and shutter sounds
    std::int32_t usbAutoSearch;  // 1 = connect by searching the USB serial devices
    std::int32_t webCam;         // 1 = photo of each test
    std::int32_t reserved;
    std::int32_t resultKind;         // 1 = last result a concentration, 0 = a verdict
    std::int32_t autoMonthlyBackup;  // 1 = monthly snapshot after each stored test
    float lowThreshold;
    float highThreshold;
    std::int32_t comPort;
    std::int32_t baudIndex;
};
static_assert(sizeof(StationConfig) == 40);

struct SubjectEntry {
    char id[10];    // zero-terminated, at most 9 characters
    char name[20];  // zero-terminated, at most 19 characters
};
static_assert(sizeof(SubjectEntry) == 30);

// The settings in force and the subject table (entry 0 is NONE / ANYBODY).
extern StationConfig g_settings;
extern std::vector<SubjectEntry> g_subjects;

// The folder of the executable, ending with '/'. Tests may point it elsewhere.
const std::string& ProgramFolder();
void SetProgramFolder(const std::string& folder);

// ProgramFolder() + "QERVO.CFG".
std::string ConfigPath();

// A file shorter than its subject count says, or with a negative count, loads
// the whole entries it holds; the operator is told once, and a copy of the
// damaged file is kept beside it before anything writes over it.
bool ConfigLoad();
bool ConfigCreate();
bool ConfigSave();
