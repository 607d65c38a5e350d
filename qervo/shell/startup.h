#pragma once
// The station's preparation before its main window: the program folder, the
// configuration file, the Data folder and this year's data file.

// Loads this year's data file into `station`'s record file. Returns 0, or -1
// when it cannot be loaded (the operator has been told); the caller then ends
// the program with ExitProgram(-1).
// When QERVO.CFG can be neither loaded nor created, the operator is told and the
// station runs with all-zero settings and no subjects.
class ProgramFolder;
class QervoStation;
struct ConfigLoadResult;

int StationStartup(QervoStation& station);

// Tells the operator when QERVO.CFG in `folder` was damaged. Returns whether
// it could be read.
bool ReportConfigLoad(const ProgramFolder& folder, const ConfigLoadResult& load);
