// qervo-results: the central results page.
//   qervo-results [--settings FILE] [--db CONNECTION] [--listen ADDRESS:PORT]
// Serves the page on 127.0.0.1:8080 unless told otherwise; for a browser on
// another machine put a TLS reverse proxy in front (README, "Central
// results") and keep the service on loopback. The database password belongs
// in a passfile, never on the command line.
#include <signal.h>

#include <QGuiApplication>
#include <cstdio>
#include <string>
#include <thread>

#include "site/results_page/results_service.h"
#include "site/results_page/results_settings.h"

namespace {

// The usage, to `out`: standard output when asked for, standard error after a
// command line that is not understood.
int Usage(std::FILE* out = stderr) {
    std::fprintf(
        out,
        "usage: qervo-results [--settings FILE] [--db CONNECTION] [--listen ADDRESS:PORT]\n"
        "  CONNECTION is a libpq connection string for a member of qervo_page;\n"
        "  keep its password in a passfile (mode 0600), never in CONNECTION.\n");
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The page is a Qt resource, photos are read by Qt and the period report
    // is drawn by Qt's PDF writer, whose fonts need a QGuiApplication: on the
    // offscreen platform, so the service needs no display. Named as its own
    // arguments, so nothing of the environment changes.
    int qtArgc = 3;
    char platformOption[] = "-platform";
    char platformName[] = "offscreen";
    char* qtArgv[] = {argv[0], platformOption, platformName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    ResultsServiceSettings settings;
    for (int at = 1; at < argc; at += 2) {
        const std::string option = argv[at];
        if (option == "--help" || option == "-h") {
            return Usage(stdout);
        }
        if (at + 1 >= argc) {
            return Usage();
        }
        const std::string value = argv[at + 1];
        if (option == "--settings") {
            const SettingsReading read = ReadResultsSettings(value, settings);
            if (!read.ok) {
                std::fprintf(stderr, "qervo-results: %s\n", read.error.c_str());
                return 1;
            }
        } else if (option == "--db") {
            if (NamesPassword(value)) {
                std::fprintf(stderr,
                             "qervo-results: no password on the command line: "
                             "use a passfile (mode 0600)\n");
                return 1;
            }
            settings.connection = value;
        } else if (option == "--listen") {
            if (!ReadListen(value, settings)) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    // SIGINT and SIGTERM are taken by a thread of their own, which stops the
    // server; SIGUSR1 wakes that thread when the server ends on its own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ResultsService service(settings);
    const int port = service.Bind();
    if (port < 0) {
        std::fprintf(stderr, "qervo-results: %s\n", service.error().c_str());
        return 1;
    }
    std::printf("qervo-results: serving http://%s:%d/\n", settings.address.c_str(), port);
    std::fflush(stdout);
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        service.Stop();
    });
    service.Serve();
    // Served to the end by a signal; otherwise the stopper is woken to leave.
    pthread_kill(stopper.native_handle(), SIGUSR1);
    stopper.join();
    return 0;
}
