#include "qervo/settings/station_config.h"

#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/serial/port_discovery.h"
#include "platform/file_problem.h"
#include "platform/safe_file.h"

// QERVO.CFG is a raw image of the in-memory records.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t kCountSize = sizeof(std::int32_t);
constexpr std::size_t kHeaderSize = sizeof(StationConfig) + kCountSize;
// The most the format can hold: a count of INT32_MAX entries.
constexpr std::size_t kMaxConfigBytes =
    kHeaderSize + static_cast<std::size_t>(INT32_MAX) * sizeof(SubjectEntry);

StationConfig DefaultSettings() {
    StationConfig settings{};
    settings.sound = 1;
    settings.usbAutoSearch = 1;
    settings.resultKind = 1;
    settings.lowThreshold = 0.07f;
    settings.highThreshold = 0.15f;
    settings.baudIndex = 2;
    if (const std::optional<int> port = FindBridgePort()) {
        settings.comPort = *port;
    }
    return settings;
}

// Entry i of a new table: NONE / ANYBODY first, "ID%d" / "NAME%d" after it;
// zeros after each terminator.
SubjectEntry DefaultEntry(int index) {
    SubjectEntry entry{};
    if (index == 0) {
        std::snprintf(entry.id, sizeof entry.id, "NONE");
        std::snprintf(entry.name, sizeof entry.name, "ANYBODY");
    } else {
        std::snprintf(entry.id, sizeof entry.id, "ID%d", index);
        std::snprintf(entry.name, sizeof entry.name, "NAME%d", index);
    }
    return entry;
}

IoOutcome WriteConfigFile(const ProgramFolder& folder, const StationConfig& settings,
                          const std::vector<SubjectEntry>& subjects) {
    const auto count = static_cast<std::int32_t>(subjects.size());
    const FileChunk image[] = {
        {&settings, sizeof settings},
        {&count, sizeof count},
        {subjects.data(), subjects.size() * sizeof(SubjectEntry)},
    };
    return ReplaceFileContents(ConfigPath(folder), image, ReplaceMode::CreateOrReplace);
}

}  // namespace

std::string DamagedConfigText(const std::string& path, const ConfigLoadResult& load) {
    return DamagedSettingsText(path, load.loadedEntries, load.damagedCopy);
}

std::string ConfigPath(const ProgramFolder& folder) {
    return folder.Under("QERVO.CFG");
}

ConfigLoadResult ConfigLoad(const ProgramFolder& folder, StationConfig& settings,
                            std::vector<SubjectEntry>& subjects) {
    ConfigLoadResult result;
    const std::string path = ConfigPath(folder);
    std::string bytes;
    const PlainFileRead read = ReadPlainFile(path, kMaxConfigBytes, bytes);
    if (read.error == PlainFileError::Missing) {
        return result;
    }
    if (!read.ok()) {
        // Something is there that is not a settings file: it is never written
        // over at start; the station runs on the defaults and says why.
        result.opened = true;
        result.refusal = path + " " + PlainFileCause(read, kMaxConfigBytes) +
                         ". The station runs with the default settings.";
        settings = DefaultSettings();
        subjects = {DefaultEntry(0)};
        return result;
    }
    // A short file leaves the settings it does not hold at zero.
    settings = StationConfig{};
    std::memcpy(&settings, bytes.data(), std::min(bytes.size(), sizeof settings));
    std::int32_t count = 0;
    if (bytes.size() >= kHeaderSize) {
        std::memcpy(&count, bytes.data() + sizeof settings, kCountSize);
    }
    // Never trust the count beyond what the file holds: take the whole entries
    // there are. More than one entry past the count is damage too (a cut-off
    // write leaves at most one), and those entries are loaded, never dropped.
    const std::size_t held =
        bytes.size() >= kHeaderSize ? (bytes.size() - kHeaderSize) / sizeof(SubjectEntry) : 0;
    const bool damaged = bytes.size() < kHeaderSize || count < 0 ||
                         static_cast<std::size_t>(count) > held ||
                         held - static_cast<std::size_t>(count) > 1;
    const std::size_t loaded = damaged ? held : static_cast<std::size_t>(count);
    subjects.resize(loaded);
    if (loaded > 0) {
        std::memcpy(subjects.data(), bytes.data() + kHeaderSize, loaded * sizeof(SubjectEntry));
    }
    settings.resultKind = 1;
    result.opened = true;
    result.loadedEntries = loaded;
    if (damaged) {
        result.damaged = true;
        result.damagedCopy = KeepDamagedCopy(path);
    }
    return result;
}

IoOutcome ConfigCreate(const ProgramFolder& folder, StationConfig& settings,
                       std::vector<SubjectEntry>& subjects) {
    const StationConfig defaults = DefaultSettings();
    const std::vector<SubjectEntry> entries{DefaultEntry(0)};
    if (const IoOutcome written = WriteConfigFile(folder, defaults, entries); !written.ok()) {
        return written;  // nothing in memory is changed
    }
    settings = defaults;
    subjects = entries;
    return IoOutcome::Done();
}

IoOutcome ConfigSave(const ProgramFolder& folder, const StationConfig& settings,
                     const std::vector<SubjectEntry>& subjects) {
    return WriteConfigFile(folder, settings, subjects);
}
