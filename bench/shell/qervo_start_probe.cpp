// The QERVO station as it starts, ending as soon as its main window is idle.
// Its program folder is the folder it lies in; a first start there answers
// the start-up's questions with yes.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "platform/message_box.h"
#include "qervo/shell/application.h"

int main(int argc, char** argv) {
    SetMessageResponder([](const MessageRequest& request) {
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    });
    return RunQervoStation(argc, argv, [] {
        // The peak memory of this program alone (a spawned child's resource
        // usage also counts its parent's memory from before the exec).
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                if (std::strncmp(line, "VmHWM:", 6) == 0) {
                    std::fputs(line, stdout);
                }
            }
            std::fclose(status);
        }
        QCoreApplication::quit();
    });
}
