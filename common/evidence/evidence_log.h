#pragma once
// The chains' log lines: what was sealed, and every problem met.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEvidence)
