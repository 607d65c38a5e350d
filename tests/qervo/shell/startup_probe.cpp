// A small station that only runs the start-up, for tests that need a process
// of its own: it tells its program folder and every message on standard output,
// and ends as the station does when the start-up fails.
#include <cstdio>

#include "platform/message_box.h"
#include "platform/program_exit.h"
#include "qervo/settings/station_config.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"

int main() {
    SetMessageResponder([](const MessageRequest& request) {
        std::printf("message: %s\n", request.text.c_str());
        std::fflush(stdout);
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    });
    QervoStation station;
    std::printf("folder: %s\n", station.folder().path().c_str());
    if (StationStartup(station) != 0) {
        ExitProgram(-1);
    }
    return 0;
}
