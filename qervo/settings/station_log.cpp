#include "qervo/settings/station_log.h"

// Info and above by default; QT_LOGGING_RULES="qervo.*.debug=true" adds the details.
Q_LOGGING_CATEGORY(lcQervoStart, "qervo.start", QtInfoMsg)
