#pragma once
// The station's preparation before its main window: the program folder, the
// configuration file, the Data folder and this year's data file.

// Returns 0, or -1 when this year's data file cannot be loaded (the loader has
// told the operator); the caller then ends the program with ExitProgram(-1).
// When QERVO.CFG can be neither loaded nor created, the operator is told and the
// station runs with all-zero settings and no subjects.
int StationStartup();
