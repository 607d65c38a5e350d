#pragma once
// The station-verify command without its main: arguments in, report text and
// exit code out, so that tests run it as the command runs.
#include <string>
#include <vector>

#include "common/evidence/record_source.h"

struct VerifyCommandResult {
    int exitCode = 0;
    std::string out;  // the report (text, or JSON with --json)
    std::string err;  // usage and problems for people
};

// `args` without the program's name. `sources` are the data file kinds known.
VerifyCommandResult RunVerifyCommand(const std::vector<std::string>& args,
                                     const std::vector<RecordSource>& sources);

// The exit code for a wrong command line, and for files that cannot be read.
inline constexpr int kVerifyUsageError = 2;
inline constexpr int kVerifyUnreadable = 3;
