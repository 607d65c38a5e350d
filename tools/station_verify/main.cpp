// station-verify: checks the stations' data files against their chains,
// photos and signed heads, and names the first record that differs.
#include <cstdio>
#include <string>
#include <vector>

#include "breath/evidence/breath_record_source.h"
#include "common/evidence/event_log.h"
#include "qervo/evidence/qervo_record_source.h"
#include "tools/station_verify/verify_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const VerifyCommandResult result =
        RunVerifyCommand(args, {QervoRecordSource(), BreathRecordSource(), EventRecordSource()});
    std::fputs(result.out.c_str(), stdout);
    std::fputs(result.err.c_str(), stderr);
    return result.exitCode;
}
