// Time from the last byte of a result line on the far side of the serial line
// to the record on disk and its row drawn at the top of the measure dialog's
// list, with 1,000, 100,000 and 1,000,000 records in the store (the clock
// starts before the write on the far side). The subject under test has 1,000
// of them, the list the dialog shows; the last case gives all 1,000,000 to
// that one subject, a list of a million rows. The reference is the least a
// durable append costs: 64 bytes plus 4 bytes with two flushes, timed after
// each of the station's tests (raw_median_ms). Each reports the median of its
// iterations as median_ms, and ratio against the reference of the same run.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measures.h"
#include "common/serial/serial_port.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/record_list.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 5;

// A program folder with a data file of 10,000 records, and a pseudo-terminal
// whose slave is the station's COM5.
struct Station {
    // A new folder in /tmp, ending with '/'; empty when none could be made.
    static std::string MakeFolder() {
        char pattern[] = "/tmp/measure-bench-XXXXXX";
        return mkdtemp(pattern) != nullptr ? std::string(pattern) + "/" : std::string();
    }

    std::string folder = MakeFolder();
    QervoStation station{ProgramFolder(folder)};
    int master = -1;

    // `storedRecords` in the store, `subjectRecords` of them the tested
    // subject's (every n-th), the rest other subjects'.
    bool Open(int storedRecords, int subjectRecords) {
        if (folder.empty()) {
            return false;
        }
        std::filesystem::create_directories(folder + "Data");
        std::filesystem::create_directories(folder + "ports");
        if (!station.records().Load(YearlyDataPath(station.folder(), 2026)).ok()) {
            return false;
        }
        TestRecord record{};
        std::strcpy(record.id, "A1");
        record.testTime = 1'772'719'629;
        record.mode = 1;
        station.records().recordsForTesting().reserve(storedRecords + kStoreGrowth);
        station.records().recordsForTesting().assign(storedRecords, record);
        const int every = std::max(1, storedRecords / std::max(1, subjectRecords));
        for (int i = 0; i < storedRecords; ++i) {
            if (i % every != 0) {
                std::snprintf(station.records().recordsForTesting()[i].id, sizeof record.id, "B%d",
                              i % 5000);
            }
        }
        station.records().SetCapacityForTesting(storedRecords + kStoreGrowth);
        if (!station.records().Rewrite().ok()) {
            return false;
        }
        station.settings() = StationConfig{};
        station.settings().resultKind = 1;
        station.subjects().SetEntries({{"A1", "Alice"}});

        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char slave[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, slave, sizeof slave) != 0) {
            return false;
        }
        std::filesystem::create_symlink(slave, folder + "ports/COM5");
        setenv("STATION_PORTS", (folder + "ports").c_str(), 1);
        return true;
    }
    void Close() {
        station.link().port().Close();
        if (master >= 0) {
            ::close(master);
        }
        std::filesystem::remove_all(folder);
    }
    void Send(const char* line) const {
        [[maybe_unused]] const ssize_t n = ::write(master, line, std::strlen(line));
    }
    void DrainStationOutput() const {
        char buffer[256];
        const int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
        fcntl(master, F_SETFL, flags);
    }
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// 64 bytes at the end of a file, a flush, 4 bytes at its start, a flush.
double TimedRawAppend(int fd, std::int32_t index) {
    char record[64] = {};
    const auto start = Clock::now();
    [[maybe_unused]] ssize_t n =
        pwrite(fd, record, sizeof record, 8 + 64 * static_cast<off_t>(index));
    fdatasync(fd);
    n = pwrite(fd, &index, sizeof index, 0);
    fdatasync(fd);
    return Seconds(Clock::now() - start);
}

// Notes when the list's rows are painted.
class PaintWatch : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

template <typename Done>
bool WaitFor(Done done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        // Sleeps until an event comes, as the station's event loop does (the
        // dialog's 100 ms preview timer wakes it at the latest).
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void BM_ResultToDiskAndRow(benchmark::State& state) {
    Station station;
    if (!station.Open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
        state.SkipWithError("no station folder or pseudo-terminal");
        return;
    }
    auto* dialog = new MeasureDialog(station.station, [] {});
    // The dialog reads the link's frames from its start.
    if (station.station.link().port().Open(kPort, 4) != kCommOk) {
        state.SkipWithError("the port does not open");
        station.Close();
        return;
    }
    dialog->show();
    MeasureDialogState& d = dialog->state();
    std::vector<double> latencies;
    std::vector<double> storedTimes;  // until the row is in the list (drawn or not)
    auto* list = qobject_cast<RecordListView*>(dialog->control(kRecordList));
    PaintWatch paints;
    // The reference, timed between the station's tests on a file in the same
    // folder, so that both sides see the disk as it is at that moment.
    const std::string rawPath = station.folder + "raw.dat";
    const int rawFd = ::open(rawPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<double> rawTimes;
    std::int32_t rawIndex = 0;
    list->viewport()->installEventFilter(&paints);

    for (auto _ : state) {
        // Not timed: ready, start, analyzing.
        station.Send("$END\r\n");
        WaitFor([&] { return d.cycle.startAllowed(); });
        d.cycle.Start(StartCommand::Start);
        station.DrainStationOutput();
        station.Send("$BRE\r\n");
        WaitFor([&] { return d.cycle.display().marks.analyzing; });
        // What the analyzing state changed is drawn before the clock starts.
        QCoreApplication::sendPostedEvents();
        dialog->repaint();
        const int rows = list->rowCount();
        paints.painted = false;

        const auto start = Clock::now();
        station.Send("$R:0.045 H R\r\n");
        if (!WaitFor([&] { return list->rowCount() == rows + 1; })) {
            state.SkipWithError("no result");
            break;
        }
        const auto stored = Clock::now();
        // The row is drawn by the event loop's next paint pass, as the station's
        // own loop would draw it.
        if (!WaitFor([&] { return paints.painted; })) {
            state.SkipWithError("the row is not drawn");
            break;
        }
        const auto drawn = Clock::now();
        const double latency = Seconds(drawn - start);
        storedTimes.push_back(Seconds(stored - start));
        state.SetIterationTime(latency);

        latencies.push_back(latency);
        if (rawFd >= 0) {
            rawTimes.push_back(TimedRawAppend(rawFd, rawIndex++));
        }
    }
    if (rawFd >= 0) {
        ::close(rawFd);
    }
    state.counters["median_ms"] = Median(latencies) * 1e3;
    state.counters["until_listed_median_ms"] = Median(storedTimes) * 1e3;
    state.counters["raw_median_ms"] = Median(rawTimes) * 1e3;
    state.counters["ratio"] = Median(rawTimes) > 0 ? Median(latencies) / Median(rawTimes) : 0;
    delete dialog;
    station.Close();
}
BENCHMARK(BM_ResultToDiskAndRow)
    ->ArgNames({"stored", "listed"})
    ->Args({1'000, 1'000})
    ->Args({100'000, 1'000})
    ->Args({1'000'000, 1'000})
    ->Args({1'000'000, 1'000'000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
