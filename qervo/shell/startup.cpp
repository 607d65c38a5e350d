#include "qervo/shell/startup.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/file_problem.h"
#include "platform/message_box.h"
#include "platform/safe_file.h"
#include "qervo/station/record_file_messages.h"
#include "qervo/station/station_config.h"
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

bool CreateConfigOrTell(QervoStation& station) {
    errno = 0;
    if (station.CreateConfig()) {
        return true;
    }
    const int error = errno;
    ShowMessage("Configuration file creation fail\n" +
                CannotCreateFileText(ConfigPath(station.folder()), error));
    return false;
}

}  // namespace

bool ReportConfigLoad(const ProgramFolder& folder, const ConfigLoadResult& load) {
    if (!load.refusal.empty()) {
        ShowMessage(load.refusal);
    } else if (load.damaged) {
        ShowMessage(DamagedConfigText(ConfigPath(folder), load));
    }
    return load.opened;
}

int StationStartup(QervoStation& station) {
    RemoveCrashLeftovers(station.folder());
    if (!ReportConfigLoad(station.folder(), station.LoadConfig()) && !CreateConfigOrTell(station)) {
        station.settings() = StationConfig{};
        station.subjects().SetEntries({});
    }

    // An existing Data folder is no error; one that cannot be made shows up as
    // a data file that cannot be created.
    mkdir(station.folder().Under("Data").c_str(), 0777);
    const int year = LocalTime(ClockNow()).tm_year + 1900;
    if (!ReportLoadResult(station.records().Load(YearlyDataPath(station.folder(), year)))) {
        return -1;
    }
    station.StartCentral();
    return 0;
}
