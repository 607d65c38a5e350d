/*
 * Sets up the station object and its files at start-up. The constructor wires the test cycle to
 * the link, the still picture and the shutter sound through callbacks, and the load function
 * brings the configuration into memory, creating the file or falling back to defaults where
 * needed. The folder helpers return paths ending in a slash, because file names are appended to
 * them directly.
 */
#include "breath/shell/breath_station.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_problem.h"
#include "platform/message_box.h"
#include "platform/safe_file.h"
#include "platform/sound.h"

namespace {

// readlink adds no terminating zero, so the text is built from the returned length. Cutting after
// the last slash keeps the slash: /opt/breath/station gives /opt/breath/.
std::string ExecutableFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "./";
    }
    const std::string text(path, static_cast<std::size_t>(length));
    return text.substr(0, text.rfind('/') + 1);
}

// The callbacks keep a reference to the station and read it when called, so they can be made while
// the station is still being constructed, but must not outlive it.
BreathCycleIo StationCycleIo(BreathStation& station) {
    return BreathCycleIo{
        .portOpen = [&station] { return station.link.IsOpen(); },
        .send = [&station](const char* command) { return station.link.Write(command); },
        .takePhoto =
            [&station](const std::string& path) { SaveBitmapFile(path, station.StillFrame()); },
        .shutterSound = [&station] { PlaySoundAsync(station.resourceFolder() + "Shutter"); },
    };
}

void ReportDamagedConfig(const std::string& path, const BreathConfigLoad& load) {
    std::string text = path + " is damaged: " + std::to_string(load.loadedEntries) +
                       " subject entries could be loaded.";
    text += load.damagedCopy.empty()
                ? " No copy of the damaged file could be kept."
                : " A copy of the damaged file is kept as " + load.damagedCopy + ".";
    ShowMessage(text);
}

// Writes a new BREATH.CFG; the operator is told the file and the reason when
// it cannot be written.
bool CreateConfigOrTell(BreathConfig& config, const std::string& path) {
    // Cleared first so that an old error is not reported as the reason, and copied straight after
    // the failure, before building the text or showing the message can change it.
    errno = 0;
    if (CreateBreathConfig(config, path)) {
        return true;
    }
    const int error = errno;
    ShowMessage("Configuration file creation fail\n" + CannotCreateFileText(path, error));
    return false;
}

}  // namespace

// The cycle is declared before baseFolder_ and is therefore initialised first, so it gets the
// parameter before that is moved from. Reordering these members would hand it an emptied path.
BreathStation::BreathStation(std::string baseFolder, std::string resourceFolder, QObject* parent)
    : QObject(parent),
      cycle(config, record, baseFolder, StationCycleIo(*this)),
      baseFolder_(std::move(baseFolder)),
      resourceFolder_(std::move(resourceFolder)) {
    config.settings = DefaultBreathSettings();
}

bool BreathStation::Save() {
    return SaveBreathConfig(config, configPath());
}

std::string BreathResourceFolder() {
    return ExecutableFolder() + "Resources/";
}

std::string CurrentFolder() {
    char path[4096];
    if (getcwd(path, sizeof path) == nullptr) {
        return "./";
    }
    std::string folder(path);
    return folder.back() == '/' ? folder : folder + "/";
}

void LoadStationConfig(BreathStation& station) {
    const std::string path = station.configPath();
    // Writes cut off by a kill leave their temporary files beside BREATH.CFG.
    RemoveLeftoverTemporaries(station.baseFolder());
    std::string located;
    if (!LocateBreathConfig(located, path)) {
        CreateConfigOrTell(station.config, path);
    }
    const BreathConfigLoad load = LoadBreathConfig(station.config, path);
    // The load is tried even after a failed creation. If the file still cannot be opened or
    // created, the table is cleared before the placeholders are added, so the station runs from
    // memory with exactly kPlaceholderEntries entries.
    if (!load.opened) {
        // The defaults (settings and placeholder entries) are in force either way.
        if (!CreateConfigOrTell(station.config, path)) {
            station.config.settings = DefaultBreathSettings();
            station.config.subjects.clear();
            for (int i = 0; i < kPlaceholderEntries; ++i) {
                station.config.subjects.push_back(PlaceholderEntry(i));
            }
        }
        return;
    }
    if (load.damaged) {
        ReportDamagedConfig(path, load);
    }
}
