#pragma once
// The QERVO station's log categories for its start and its analyzer link, and
// the station's identity among installed programs.
#include <QLoggingCategory>

#include "platform/station_folders.h"

Q_DECLARE_LOGGING_CATEGORY(lcQervoStart)
Q_DECLARE_LOGGING_CATEGORY(lcQervoLink)

inline const StationIdentity kQervoIdentity{"qervo", "qervo-station", "QERVO station", false};
