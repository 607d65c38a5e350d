#pragma once
// The simulator's command line.
#include <string>

#include "tools/analyzer_sim/analyzer_simulator.h"

struct ProgramOptions {
    std::string folder;     // STATION_PORTS folder; empty: $STATION_PORTS or a new one
    int port = 5;           // the entry COM<port>
    std::string usbSerial;  // the bridge's USB serial number in COM<port>.txt; empty: none
    bool quiet = false;     // no traffic log
    bool help = false;
    SimulatorOptions simulator;
};

// Reads argv into `options`; false with `error` set when an option is unknown,
// lacks its value, has a bad value, or names a script that cannot be read.
bool ParseCommandLine(int argc, const char* const* argv, ProgramOptions& options,
                      std::string& error);

// The help text.
const char* UsageText();
