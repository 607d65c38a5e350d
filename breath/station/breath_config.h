#pragma once
// BREATH.CFG: the station's settings block and the table of registered
// subjects, as raw little-endian images (36 bytes of settings ending with the
// entry count, then 40-byte entries). The file lives in the current folder.
//
// These functions know nothing of windows: they return what happened and the
// caller words any message.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/io_outcome.h"

struct BreathSettings {
    std::int32_t useSound;       // nonzero: "START" at start-up, "Shutter" for each photo
    std::int32_t useCardSystem;  // nonzero: contactless card reader in use
    std::int32_t useWebCamera;   // nonzero: live preview and a photo per test
    std::int32_t mode;           // 0 Fast, 1 Normal
    float lowThreshold;          // Fast-mode level boundaries
    float highThreshold;
    std::int32_t portIndex;   // 0 is COM1
    std::int32_t speedIndex;  // into 1200 ... 115200
    std::int32_t entryCount;  // subject entries that follow
};
static_assert(sizeof(BreathSettings) == 36);

struct BreathSubjectEntry {
    char id[10];                 // zero-terminated, at most 9 characters
    char name[20];               // zero-terminated, at most 19 characters
    std::uint16_t cardCheck;     // CRC of bytes 0 to 29 as written to the subject's card
    std::uint8_t cardSerial[4];  // in the reader's order
    std::int32_t position;       // place in the table when last saved
};
static_assert(sizeof(BreathSubjectEntry) == 40);

inline constexpr char kBreathConfigName[] = "BREATH.CFG";
inline constexpr int kPlaceholderEntries = 300;
inline constexpr std::size_t kBreathConfigHeaderSize = sizeof(BreathSettings);
// Room kept beyond the loaded entries for registrations.
inline constexpr std::size_t kSubjectTableSlack = 50;

// The settings and the subject table in force; settings.entryCount follows the
// table on every save.
struct BreathConfig {
    BreathSettings settings{};
    std::vector<BreathSubjectEntry> subjects;
};

BreathSettings DefaultBreathSettings();
// Entry i: "ID<i>", "NAME<i>", position i, card fields zero.
BreathSubjectEntry PlaceholderEntry(int index);

// True when `path` can be opened for reading; `baseFolder` then receives the
// absolute folder that holds it, ending with '/'.
bool LocateBreathConfig(std::string& baseFolder, const std::string& path = kBreathConfigName);

// Writes a new file (replacing any) with the defaults and the 300 placeholder
// entries; on success they become `config`. On failure `config` is untouched.
IoOutcome CreateBreathConfig(BreathConfig& config, const std::string& path = kBreathConfigName);

struct BreathConfigLoad {
    bool opened = false;
    // The file was shorter than its settings block, or its entry count was
    // negative or more than the file holds: the whole entries it holds were
    // loaded and a copy of the file kept.
    bool damaged = false;
    std::size_t loadedEntries = 0;
    std::int32_t countInFile = 0;
    std::string damagedCopy;  // path of the copy; empty when none could be made
    // Not opened although something is there (a folder, a pipe, a device, a
    // file larger than the format holds, a file that cannot be read): why,
    // for the operator after the file's name. Such a file is never written over.
    std::string refusal;
};
BreathConfigLoad LoadBreathConfig(BreathConfig& config,
                                  const std::string& path = kBreathConfigName);

// Writes the settings block and the table from the start of the existing file,
// through a temporary file and a rename: bytes of a longer file past the table
// stay as they were, so the file never shrinks. A missing file is not created.
IoOutcome SaveBreathConfig(BreathConfig& config, const std::string& path = kBreathConfigName);

// The text of an entry field (at most `width` bytes, up to its terminator).
std::string EntryText(const char* field, std::size_t width);
// Copies `text` into a field of `width` bytes: at most width - 1 bytes, zero-filled.
void SetEntryText(char* field, std::size_t width, const std::string& text);
