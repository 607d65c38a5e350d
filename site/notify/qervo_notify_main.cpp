// qervo-notify [settings file]: tells the site of positive tests (webhooks,
// e-mail, a site program) until SIGTERM or SIGINT. The settings file is
// /etc/qervo/notify.conf unless named.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "site/notify/notify_service.h"
#include "site/notify/notify_settings.h"

namespace {

int stopWrite = -1;

void AskStop(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopWrite, &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage: qervo-notify [settings file]\n"
            "Sends the site's messages for positive tests (webhooks, e-mail, a site program)\n"
            "until SIGTERM. The settings file is /etc/qervo/notify.conf unless named.\n");
        return 0;
    }
    const std::string path = argc > 1 ? argv[1] : "/etc/qervo/notify.conf";
    NotifySettings settings;
    const NotifySettingsReading read = ReadNotifySettings(path, settings);
    if (!read.ok) {
        std::fprintf(stderr, "qervo-notify: %s\n", read.error.c_str());
        return 2;
    }
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("qervo-notify: pipe");
        return 1;
    }
    stopWrite = stopPipe[1];
    struct sigaction stop {};
    stop.sa_handler = AskStop;
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    // A sendmail or site program that exits before reading its input must
    // not end the service.
    ::signal(SIGPIPE, SIG_IGN);
    NotifyService service(settings);
    if (!service.Serve(stopPipe[0])) {
        std::fprintf(stderr, "qervo-notify: %s\n", service.error().c_str());
        return 1;
    }
    return 0;
}
