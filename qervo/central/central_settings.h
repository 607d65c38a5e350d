#pragma once
// The QERVO station's CENTRAL.CFG lies in its station folder.
#include "qervo/settings/program_folder.h"
#include "site/station_shipping/central_settings.h"

inline CentralSettings LoadCentralSettings(const ProgramFolder& folder) {
    return LoadCentralSettingsIn(folder.path());
}
