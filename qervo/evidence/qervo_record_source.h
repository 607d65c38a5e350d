#pragma once
// The QERVO data files as the evidence chain sees them: 64-byte records
// after an 8-byte header, and a record's photo under the Photo folder that
// lies beside the Data folder (in the station's folder and in a backup
// alike). No window.
#include <string>

#include "common/evidence/record_source.h"
#include "qervo/settings/program_folder.h"

RecordSource QervoRecordSource();

// The station's folder of a data file in its Data folder.
ProgramFolder StationFolderOf(const std::string& dataPath);
