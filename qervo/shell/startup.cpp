/*
 * Readies the station before its main window: settings and subjects first, then this year's data
 * file, then the evidence chain, the central database and the testing programme. PrepareStation
 * does the work and shows nothing itself; it collects its messages in a report, which
 * StationStartup then tells. Trouble with QERVO.CFG adds a message and the start goes on, while a
 * data file that cannot be loaded ends it early with code -1.
 */
#include "qervo/shell/startup.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/controls/start_sequence.h"
#include "platform/clock.h"
#include "platform/file_problem.h"
#include "platform/safe_file.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/settings/station_config.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"

namespace {

// Writes cut off by a kill leave their temporary files beside QERVO.CFG, the
// data files and the monthly snapshot.
void RemoveCrashLeftovers(const ProgramFolder& program) {
    for (const char* folder : {"", "Data", "AutoMonthlyBackup"}) {
        RemoveLeftoverTemporaries(program.Under(folder));
    }
}

// Creates QERVO.CFG; the message when it cannot be written.
std::optional<std::string> CreateConfig(QervoStation& station) {
    // Cleared so that an error left by an earlier call is not told as the cause of this failure.
    errno = 0;
    if (station.CreateConfig()) {
        return std::nullopt;
    }
    // Kept before the text is built, since building it may change errno.
    const int error = errno;
    return "Configuration file creation fail\n" +
           CannotCreateFileText(ConfigPath(station.folder()), error);
}

void AddMessage(StartupReport& report, const std::optional<std::string>& text) {
    if (text) {
        report.messages.push_back(MessageRequest{*text, MessageButtons::Ok});
    }
}

}  // namespace

// A refusal takes precedence over damage, so one load gives at most one message.
std::optional<std::string> ConfigLoadMessage(const ProgramFolder& folder,
                                             const ConfigLoadResult& load) {
    if (!load.refusal.empty()) {
        return load.refusal;
    }
    if (load.damaged) {
        return DamagedConfigText(ConfigPath(folder), load);
    }
    return std::nullopt;
}

bool ReportConfigLoad(const ProgramFolder& folder, const ConfigLoadResult& load) {
    if (const std::optional<std::string> text = ConfigLoadMessage(folder, load)) {
        OpenMessage(nullptr, *text);
    }
    return load.opened;
}

StartupReport PrepareStation(QervoStation& station) {
    StartupReport report;
    RemoveCrashLeftovers(station.folder());
    const ConfigLoadResult load = station.LoadConfig();
    AddMessage(report, ConfigLoadMessage(station.folder(), load));
    if (!load.opened) {
        const std::optional<std::string> createFailed = CreateConfig(station);
        AddMessage(report, createFailed);
        if (createFailed) {
            station.settings() = StationConfig{};
            station.subjects().SetEntries({});
        }
    }

    // An existing Data folder is no error; one that cannot be made shows up as
    // a data file that cannot be created.
    mkdir(station.folder().Under("Data").c_str(), 0777);
    // tm_year counts from 1900: 130 gives 2030.
    const int year = LocalTime(ClockNow()).tm_year + 1900;
    const RecordFileResult loaded = station.records().Load(YearlyDataPath(station.folder(), year));
    // Asked before the result is checked, because a load that went well can still carry a note
    // about a damaged file.
    if (const std::optional<MessageRequest> message = LoadResultMessage(loaded)) {
        report.messages.push_back(*message);
    }
    if (!loaded.ok()) {
        report.code = -1;
        return report;
    }
    // The order matters: the evidence chain follows the data file loaded above, and the programme
    // connects to the central database only if that has been started before it.
    station.StartEvidence();
    station.StartCentral();
    const std::string programmeOff = station.StartProgramme();
    if (!programmeOff.empty()) {
        report.messages.push_back(MessageRequest{programmeOff, MessageButtons::Ok});
    }
    return report;
}

int StationStartup(QervoStation& station) {
    StartupReport report = PrepareStation(station);
    TellInTurn(nullptr, std::move(report.messages), {});
    return report.code;
}
