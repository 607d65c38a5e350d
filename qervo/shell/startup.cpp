#include "qervo/shell/startup.h"

#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "qervo/shell/station_config.h"
#include "qervo/store/record_store.h"

int StationStartup() {
    // No subject table and no record array exist yet.
    g_subjects.clear();
    g_store = RecordStore{};

    ProgramFolder();
    if (!ConfigLoad() && !ConfigCreate()) {
        ShowMessage("Configuration file creation fail");
        g_settings = StationConfig{};
        g_subjects.clear();
    }

    // An existing Data folder is no error; one that cannot be made shows up as
    // a data file that cannot be created.
    mkdir((ProgramFolder() + "Data").c_str(), 0777);
    const int year = LocalTime(ClockNow()).tm_year + 1900;
    return DataFileLoad(YearlyDataPath(year)) ? 0 : -1;
}
