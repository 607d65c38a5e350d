#pragma once
// The station's preparation before its main window: the program folder, the
// configuration file, the Data folder and this year's data file, and what the
// operator is told of them before the main window shows.
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"

class ProgramFolder;
class QervoStation;
struct ConfigLoadResult;

// What the start found.
struct StartupReport {
    // 0, or -1 when this year's data file cannot be loaded: the station ends
    // (ExitProgram(-1)) once the operator has been told.
    int code = 0;
    // What the operator is told, in order.
    std::vector<MessageRequest> messages;
};

// Prepares `station`. When QERVO.CFG can be neither loaded nor created, the
// station runs with all-zero settings and no subjects.
StartupReport PrepareStation(QervoStation& station);

// PrepareStation, its messages told in turn; returns its code at once (for
// tests and tools, whose responders answer the messages).
int StationStartup(QervoStation& station);

// What the operator is told of QERVO.CFG's load in `folder`: why it was
// refused, or that it was damaged; none when it went well or is missing.
std::optional<std::string> ConfigLoadMessage(const ProgramFolder& folder,
                                             const ConfigLoadResult& load);
// Opens that message without waiting for it. Returns whether the file could be read.
bool ReportConfigLoad(const ProgramFolder& folder, const ConfigLoadResult& load);
