/*
 * Defines the data files' log category, with debug messages off by default.
 */
#include "qervo/store/store_log.h"

Q_LOGGING_CATEGORY(lcQervoStore, "qervo.store", QtInfoMsg)
