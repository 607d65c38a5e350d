// Time from a line written on the far side of a pseudo-terminal (the clock
// starts before the write) to its frame handled on the user-interface thread,
// which sleeps in its event loop between lines as the station does.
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

#include "common/serial/serial_port.h"
#include "qervo/analyzer/qervo_serial.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the frame reached the user-interface thread.
struct Receiver {
    Clock::time_point handledAt;
    // Cleared before a line is written and set by the frame handler. handledAt belongs to the
    // current line only once this is true.
    bool handled = false;
};

// A pseudo-terminal whose slave is the station's COM5 through a ports folder.
struct FarSide {
    int master = -1;
    std::string folder;

    // Stops at the first step that fails and returns false. The destructor then closes or removes
    // whatever had been made by that point.
    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave side can be opened only after grantpt and unlockpt have succeeded on the
        // master.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return false;
        }
        char slave[128];
        char pattern[] = "/tmp/serial-bench-XXXXXX";
        if (ptsname_r(master, slave, sizeof slave) != 0 || mkdtemp(pattern) == nullptr) {
            return false;
        }
        folder = pattern;
        // The link's name has to match the port number 5 that the benchmark opens.
        std::filesystem::create_symlink(slave, folder + "/COM5");
        setenv("STATION_PORTS", folder.c_str(), 1);
        return true;
    }
    ~FarSide() {
        if (master >= 0) {
            close(master);
        }
        if (!folder.empty()) {
            // Removes the link itself and not the terminal device it points to.
            std::filesystem::remove_all(folder);
        }
    }
};

void BM_LineToNotification(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "serial-bench";
    static char* argv[] = {name, nullptr};
    // Qt keeps references to argc and argv, so they are static like the application. The benchmark
    // library may call this function more than once, while a process may hold only one application
    // object.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    FarSide far;
    Receiver receiver;
    std::atomic<std::int32_t> linkState{0};
    // Declared after far, receiver and linkState, so the port is destroyed before the things it
    // and its handler point to.
    SerialPort port(kQervoComm);
    port.SetGate(&linkState);
    QObject::connect(&port, &SerialPort::frameReceived, [&receiver](const QByteArray&) {
        receiver.handledAt = Clock::now();
        receiver.handled = true;
    });
    if (!far.Open() || port.Open(5, 7) != kCommOk) {
        state.SkipWithError("cannot open a pseudo-terminal as COM5");
        return;
    }
    linkState.store(4);
    const char line[] = "$R:0.045 M mg/l\r\n";
    std::vector<double> micros;
    for (auto _ : state) {
        // Must come before the write. A flag left over from the previous line would end the wait
        // at once and pair the new start with an old time.
        receiver.handled = false;
        const Clock::time_point writeStarts = Clock::now();
        // The size leaves out the string's closing zero, so 17 bytes go out. A short write counts
        // as a failure, since a line without its end would leave the loop below waiting.
        if (write(far.master, line, sizeof line - 1) != static_cast<ssize_t>(sizeof line - 1)) {
            state.SkipWithError("write failed");
            break;
        }
        while (!receiver.handled) {
            // Sleeps until some event arrives. Events other than the frame can wake it too, hence
            // the loop around it.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(receiver.handledAt - writeStarts).count());
    }
    port.Close();
    // Nothing was measured if the first write failed, and the indexing and back() below need at
    // least one sample.
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    // With 2,000 sorted samples this is index 1980, and the median above is index 1000.
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_LineToNotification)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
