/*
 * Keeps the station's settings and subject table in one raw file image: the settings block, the
 * entries, then any older bytes beyond them. CreateBreathConfig writes a fresh file,
 * LoadBreathConfig reads one and repairs its count in memory, and SaveBreathConfig rewrites one
 * that must already exist. Creating and loading work on local copies and assign the caller's
 * config at the end, so a refused file or failed creation leaves it untouched. The struct layouts
 * are the file format, so changing a field changes the file.
 */
#include "breath/station/breath_config.h"

#include <unistd.h>

#include <filesystem>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/safe_file.h"

// BREATH.CFG is a raw image of the in-memory records.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t kEntrySize = sizeof(BreathSubjectEntry);
// The most the format can hold: a count of INT32_MAX entries.
constexpr std::size_t kMaxBreathConfigBytes =
    kBreathConfigHeaderSize + static_cast<std::size_t>(INT32_MAX) * kEntrySize;

// For "BREATH.CFG" in /opt/station this gives "/opt/station/". The root folder already ends in a
// slash and gets no second one; a path that cannot be resolved gives "./".
std::string AbsoluteFolderOf(const std::string& path) {
    std::error_code error;
    std::string folder = std::filesystem::absolute(path, error).parent_path().string();
    if (error || folder.empty()) {
        return "./";
    }
    return folder.back() == '/' ? folder : folder + '/';
}

// Writes the count as it finds it, so the caller must have set settings.entryCount to the table's
// size.
IoOutcome WriteImage(const std::string& path, const BreathSettings& settings,
                     const std::vector<BreathSubjectEntry>& subjects, const std::string& tail,
                     ReplaceMode mode) {
    const FileChunk image[] = {
        {&settings, sizeof settings},
        {subjects.data(), subjects.size() * kEntrySize},
        {tail.data(), tail.size()},
    };
    return ReplaceFileContents(path, image, mode);
}

}  // namespace

// These values also fill in for whatever a file shorter than its settings block lacks. The entry
// count matches only the placeholder table of CreateBreathConfig.
BreathSettings DefaultBreathSettings() {
    BreathSettings settings{};
    settings.useSound = 1;
    settings.useCardSystem = 0;
    settings.useWebCamera = 0;
    settings.mode = 0;
    settings.lowThreshold = 0.05f;
    settings.highThreshold = 0.2f;
    settings.portIndex = 4;
    settings.speedIndex = 4;
    settings.entryCount = kPlaceholderEntries;
    return settings;
}

BreathSubjectEntry PlaceholderEntry(int index) {
    // Zeroing the whole entry also clears the bytes after each text, all of which end up in the
    // file.
    BreathSubjectEntry entry{};
    std::snprintf(entry.id, sizeof entry.id, "ID%d", index);
    std::snprintf(entry.name, sizeof entry.name, "NAME%d", index);
    entry.position = index;
    return entry;
}

bool LocateBreathConfig(std::string& baseFolder, const std::string& path) {
    if (access(path.c_str(), R_OK) != 0) {
        return false;
    }
    baseFolder = AbsoluteFolderOf(path);
    return true;
}

IoOutcome CreateBreathConfig(BreathConfig& config, const std::string& path) {
    const BreathSettings settings = DefaultBreathSettings();
    std::vector<BreathSubjectEntry> subjects;
    // Room for 300 + 50 = 350 entries, so the first 50 registrations do not move the table.
    subjects.reserve(kPlaceholderEntries + kSubjectTableSlack);
    for (int i = 0; i < kPlaceholderEntries; ++i) {
        subjects.push_back(PlaceholderEntry(i));
    }
    const IoOutcome written =
        WriteImage(path, settings, subjects, {}, ReplaceMode::CreateOrReplace);
    if (written.ok()) {
        config.settings = settings;
        config.subjects = std::move(subjects);
    }
    return written;
}

BreathConfigLoad LoadBreathConfig(BreathConfig& config, const std::string& path) {
    BreathConfigLoad result;
    std::string bytes;
    const PlainFileRead read = ReadPlainFile(path, kMaxBreathConfigBytes, bytes);
    if (!read.ok()) {
        // A missing file leaves both opened false and refusal empty, which lets the caller tell it
        // from a file that is there but was refused.
        if (read.error != PlainFileError::Missing) {
            result.refusal = PlainFileCause(read, kMaxBreathConfigBytes);
        }
        return result;
    }
    result.opened = true;
    // A file too short for its settings keeps the defaults for what it lacks.
    BreathSettings settings = DefaultBreathSettings();
    const bool shortHeader = bytes.size() < kBreathConfigHeaderSize;
    // Without this, a short file would report the default 300 entries as its own count.
    if (shortHeader) {
        settings.entryCount = 0;
    }
    // Copies only what is there: a 20-byte file supplies the first five fields, up to
    // lowThreshold, and the other fields keep the values set above.
    std::memcpy(&settings, bytes.data(), std::min(bytes.size(), sizeof settings));
    result.countInFile = settings.entryCount;

    // The count is never trusted beyond what the file holds.
    const std::size_t held =
        shortHeader ? 0 : (bytes.size() - kBreathConfigHeaderSize) / kEntrySize;
    // A 126-byte file holds (126 - 36) / 40 = 2 whole entries. A count of 5 marks it damaged and
    // loads 2; a count of 1 is accepted and loads 1, leaving the remaining bytes for
    // SaveBreathConfig to preserve.
    result.damaged = shortHeader || settings.entryCount < 0 ||
                     static_cast<std::size_t>(settings.entryCount) > held;
    result.loadedEntries = result.damaged ? held : static_cast<std::size_t>(settings.entryCount);
    // From here the count agrees with the table; countInFile keeps the figure that was read.
    settings.entryCount = static_cast<std::int32_t>(result.loadedEntries);

    std::vector<BreathSubjectEntry> subjects(result.loadedEntries);
    subjects.reserve(result.loadedEntries + kSubjectTableSlack);
    if (!subjects.empty()) {
        std::memcpy(subjects.data(), bytes.data() + kBreathConfigHeaderSize,
                    subjects.size() * kEntrySize);
    }
    // The copy is made during loading, before a later save can overwrite the damaged file.
    if (result.damaged) {
        result.damagedCopy = KeepDamagedCopy(path);
    }
    config.settings = settings;
    config.subjects = std::move(subjects);
    return result;
}

IoOutcome SaveBreathConfig(BreathConfig& config, const std::string& path) {
    if (config.subjects.size() >
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return IoOutcome::Failed(EOVERFLOW);
    }
    // Set before any file access, so the count in memory follows the table even when the save then
    // fails.
    config.settings.entryCount = static_cast<std::int32_t>(config.subjects.size());
    std::string existing;
    // Never created here: a missing file is refused (ENOENT).
    if (const PlainFileRead read = ReadPlainFile(path, kMaxBreathConfigBytes, existing);
        !read.ok()) {
        // The system's own error number comes first; without one, an oversized file gives EFBIG
        // and any other refusal EINVAL.
        return IoOutcome::Failed(read.errorNumber != 0                    ? read.errorNumber
                                 : read.error == PlainFileError::TooLarge ? EFBIG
                                                                          : EINVAL);
    }
    const std::size_t written = kBreathConfigHeaderSize + config.subjects.size() * kEntrySize;
    // With 300 entries in the file (12036 bytes) and 298 in the table (11956 bytes), the last 80
    // bytes are carried over and the size stays 12036.
    const std::string tail = existing.size() > written ? existing.substr(written) : std::string();
    return WriteImage(path, config.settings, config.subjects, tail, ReplaceMode::ExistingOnly);
}

// strnlen stops at the field's width, so a field filled without a terminator is still read within
// bounds.
std::string EntryText(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

// The width must be at least 1, as width - 1 would wrap around at 0. Clearing the field first
// removes the old text and leaves the terminator: a 12-byte id in a 10-byte field keeps its first
// 9 bytes.
void SetEntryText(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    text.copy(field, std::min(text.size(), width - 1));
}
