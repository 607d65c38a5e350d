#pragma once
// The Breath data files as the evidence chain sees them: 128-byte records
// after a 16-byte header, and a record's photo named in the record, under the
// Photo folder that lies beside the Data folder (in the station's folder and
// in a backup alike). No window.
#include "common/evidence/record_source.h"

RecordSource BreathRecordSource();
