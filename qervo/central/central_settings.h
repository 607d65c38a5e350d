#pragma once
// The QERVO station's CENTRAL.CFG lies in its station folder.
#include "common/central_shipping/central_settings.h"
#include "qervo/settings/program_folder.h"

inline CentralSettings LoadCentralSettings(const ProgramFolder& folder) {
    return LoadCentralSettingsIn(folder.path());
}
