#pragma once
// The data files' log category: stored tests by record number, load and
// write failures with their cause.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQervoStore)
