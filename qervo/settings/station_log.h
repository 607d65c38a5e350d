#pragma once
// The QERVO station's log category for its start, and the station's identity
// among installed programs.
#include <QLoggingCategory>

#include "platform/station_folders.h"

Q_DECLARE_LOGGING_CATEGORY(lcQervoStart)

inline const StationIdentity kQervoIdentity{"qervo", "qervo-station", "QERVO station", false};
