/*
 * Defines the one logging category that the header declares for includers.
 */
#include "common/evidence/evidence_log.h"

Q_LOGGING_CATEGORY(lcEvidence, "station.evidence")
