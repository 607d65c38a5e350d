// Connect to an analyzer that answers at once, as the operator sees it: from
// the Connect command to the connected look, how long after the answer's last
// byte the look came, and the longest gap between ticks of a 2 ms timer on the
// user-interface thread during the Connect.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/measures.h"
#include "qervo/settings/program_folder.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/station/station_context.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns the clock's whole ticks into fractional milliseconds, so 1,500 microseconds become 1.5 and
// not 1.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The analyzer's side of a pseudo-terminal linked as COM5, on a thread of its
// own: every probe is answered with "$i7\r\n" the moment its '\n' arrives.
class AnsweringAnalyzer {
  public:
    // portsFolder must end with a slash, because "COM5" is appended to it directly.
    bool Open(const std::string& portsFolder) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char slave[128];
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, slave, sizeof slave) != 0) {
            return false;
        }
        std::filesystem::create_symlink(slave, portsFolder + "COM5");
        // Set before the thread starts, since Run() tests it first and would otherwise return at
        // once.
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    ~AnsweringAnalyzer() {
        // The order matters: clear the flag, wait for the thread, then close the descriptor, so
        // that Run() never polls a closed one. The join takes little longer than the 20 ms poll
        // timeout.
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    // When the last answer's last byte was written.
    Clock::time_point answeredAt() const {
        // Rebuilds the time from the tick count that the answering thread stores. The count is
        // atomic because the user-interface thread reads it while that thread runs.
        return Clock::time_point(Clock::duration(answeredAt_.load()));
    }

  private:
    void Run() {
        std::string pending;
        while (running_) {
            pollfd fd{master_, POLLIN, 0};
            // The timeout makes the loop look at running_ again even when no bytes come.
            if (poll(&fd, 1, 20) <= 0) {
                continue;
            }
            if ((fd.revents & POLLIN) == 0) {  // no station side open
                // poll() returns at once while the other side is hung up, so without this pause
                // the loop would spin and take processor time from what is being measured.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            char bytes[256];
            const ssize_t n = read(master_, bytes, sizeof bytes);
            if (n <= 0) {
                continue;
            }
            pending.append(bytes, static_cast<std::size_t>(n));
            // One read may bring several lines or part of one. From "$i\r\n$i" the first probe is
            // answered and the second "$i" stays in pending until its line end arrives.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                // Lines that do not begin with "$i" are taken out without an answer.
                const bool probe = pending.compare(0, 2, "$i") == 0;
                pending.erase(0, end + 1);
                if (probe) {
                    static const char answer[] = "$i7\r\n";
                    [[maybe_unused]] const ssize_t w = write(master_, answer, sizeof answer - 1);
                    // Taken once write() has returned, so the station may already hold the bytes
                    // by then. With several probes the last answer's time remains.
                    answeredAt_ = Clock::now().time_since_epoch().count();
                }
            }
        }
    }

    int master_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<Clock::rep> answeredAt_{0};
    std::thread thread_;
};

QApplication& App() {
    static int argc = 1;
    static char name[] = "shell-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Made once and never deleted, with static arguments because Qt keeps references to them.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_ConnectToAnsweringAnalyzer(benchmark::State& state) {
    App();
    char pattern[] = "/tmp/connect-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string folder = std::string(pattern) + "/";
    std::filesystem::create_directories(folder + "ports");
    std::filesystem::create_directories(folder + "Resources");
    // Set before the station is built, so that port 5 leads to the link made by the analyzer.
    setenv("STATION_PORTS", (folder + "ports").c_str(), 1);
    {
        // Declared before the station, so it is destroyed after it and keeps answering while the
        // station shuts down.
        AnsweringAnalyzer analyzer;
        if (!analyzer.Open(folder + "ports/")) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        QervoStation station{ProgramFolder(folder)};
        // Starts from default settings and then picks the port and baud index, so the run does not
        // depend on stored ones. This comes before the main frame is created from the station.
        station.settings() = StationConfig{};
        station.settings().comPort = 5;
        station.settings().baudIndex = 7;
        std::unique_ptr<QervoMainWindow> frame = CreateMainFrame(station);
        QervoView& view = frame->view();
        // The first update's open and close of the port end before the first Connect.
        const auto settle = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < settle) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }

        Clock::time_point lookAt;
        // Qt calls directly connected slots in the order they were connected, so this one runs
        // after any that the frame attached to the signal while it was being built.
        QObject::connect(&station.link(), &AnalyzerLink::linked, [&] { lookAt = Clock::now(); });
        Clock::time_point lastTick;
        double longestGap = 0.0;
        QTimer ticker;
        // Qt's default coarse timers may shift their ticks, which would blur gaps of a few
        // milliseconds.
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            // A tick should come about 2 ms after the last. A much longer gap means the thread was
            // kept from its event loop: if one step blocks for 30 ms, a gap of at least 30 ms is
            // noted.
            longestGap = std::max(longestGap, Ms(now - lastTick));
            lastTick = now;
        });

        std::vector<double> clickToLook;
        std::vector<double> afterAnswer;
        double worstGap = 0.0;
        for (auto _ : state) {
            // Restarted each round, so the first gap counts from just before the click and not
            // from the previous round's last tick.
            lastTick = Clock::now();
            longestGap = 0.0;
            ticker.start();
            const Clock::time_point click = Clock::now();
            frame->commandAction(kConnectCommand)->trigger();
            // Waits for the view to finish as well as for the look, so that the disconnect below
            // does not meet a Connect still under way.
            while (!frame->showsConnectedLook() || view.busy()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            ticker.stop();
            // Uses the time noted by the signal handler, so waiting for the view to become idle is
            // not part of this figure.
            clickToLook.push_back(Ms(lookAt - click));
            afterAnswer.push_back(Ms(lookAt - analyzer.answeredAt()));
            worstGap = std::max(worstGap, longestGap);

            // The disconnect only puts the station back for the next round and is kept out of the
            // measured time.
            state.PauseTiming();
            frame->commandAction(kDisconnectCommand)->trigger();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            state.ResumeTiming();
        }
        // view refers into the frame and must not be used from here on.
        frame.reset();
        // max_element on an empty list gives no element to read, so the counters need at least one
        // finished round.
        if (!clickToLook.empty()) {
            state.counters["click_to_look_ms"] = Median(clickToLook);
            state.counters["answer_to_look_median_ms"] = Median(afterAnswer);
            state.counters["answer_to_look_max_ms"] =
                *std::max_element(afterAnswer.begin(), afterAnswer.end());
            state.counters["longest_tick_gap_ms"] = worstGap;
        }
    }
    // Runs after the inner block has closed, when the station is gone and the answering thread has
    // ended.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ConnectToAnsweringAnalyzer)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
