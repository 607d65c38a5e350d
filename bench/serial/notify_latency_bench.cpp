// Time from the last byte of a line written on the far side of a
// pseudo-terminal to the Receive-ok command handled on the user-interface
// thread, which sleeps in its event loop between lines as the station does.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/serial/comm_port.h"
#include "platform/command_event.h"

namespace {

using Clock = std::chrono::steady_clock;

class Receiver : public QObject {
  public:
    Clock::time_point handledAt;
    bool handled = false;

  protected:
    bool event(QEvent* event) override {
        if (event->type() != CommandEvent::kType) {
            return QObject::event(event);
        }
        char frame[256];
        CommTakeFrame(frame);
        handledAt = Clock::now();
        handled = true;
        return true;
    }
};

// A pseudo-terminal whose slave is the station's COM5 through a ports folder.
struct FarSide {
    int master = -1;
    std::string folder;

    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return false;
        }
        char slave[128];
        char pattern[] = "/tmp/serial-bench-XXXXXX";
        if (ptsname_r(master, slave, sizeof slave) != 0 || mkdtemp(pattern) == nullptr) {
            return false;
        }
        folder = pattern;
        std::filesystem::create_symlink(slave, folder + "/COM5");
        setenv("STATION_PORTS", folder.c_str(), 1);
        return true;
    }
    ~FarSide() {
        if (master >= 0) {
            close(master);
        }
        if (!folder.empty()) {
            std::filesystem::remove_all(folder);
        }
    }
};

void BM_LineToNotification(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "serial-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    FarSide far;
    Receiver receiver;
    static std::atomic<std::int32_t> AnalyzerLinkState{0};
    CommSetGate(&AnalyzerLinkState);
    if (!far.Open() || CommOpen(5, &receiver, 7) != kCommOk) {
        state.SkipWithError("cannot open a pseudo-terminal as COM5");
        return;
    }
    AnalyzerLinkState.store(4);
    const char line[] = "$R:0.045 M mg/l\r\n";
    std::vector<double> micros;
    for (auto _ : state) {
        receiver.handled = false;
        if (write(far.master, line, sizeof line - 1) != static_cast<ssize_t>(sizeof line - 1)) {
            state.SkipWithError("write failed");
            break;
        }
        const Clock::time_point written = Clock::now();
        while (!receiver.handled) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(receiver.handledAt - written).count());
    }
    CommClose();
    AnalyzerLinkState.store(0);
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_LineToNotification)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
