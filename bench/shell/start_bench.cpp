// Start to the idle main window: the QERVO station (QERVO.CFG and this year's
// data file loaded, the main window with its list shown) against a ten-line Qt
// Widgets program, each a whole process from spawn to exit, side by side in the
// same run. Goals: at most 2x with no records, at most 2.5x with 1,000,000;
// peak memory at most 64 bytes a record above the empty station's.
//
//   QT_QPA_PLATFORM=offscreen build/bench/qervo_start_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measures.h"
#include "qervo/store/record_file.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

// The "VmHWM: <n> kB" line the station's probe prints when it is idle.
long PeakReported(const std::string& output) {
    std::FILE* file = std::fopen(output.c_str(), "r");
    long peak = 0;
    if (file != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::sscanf(line, "VmHWM: %ld kB", &peak);
        }
        std::fclose(file);
    }
    return peak;
}

// Runs `program` and waits for its end, with its wall time and the peak
// memory it reports.
Run RunOnce(const std::string& program) {
    const std::string output = "/tmp/qervo-start-bench-" + std::to_string(getpid());
    const auto start = std::chrono::steady_clock::now();
    Run run;
    run.ok = RunProgram(program, {}, output);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = PeakReported(output);
    unlink(output.c_str());
    return run;
}

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// A program folder holding a copy of the station (it takes its folder from
// where it lies), its Resources and `records` tests in this year's data file.
bool MakeProgramFolder(const std::string& folder, int records) {
    std::error_code error;
    fs::copy_file(QERVO_START_PROBE, folder + "qervo", error);
    fs::create_directory_symlink(QERVO_RESOURCES, folder + "Resources", error);
    fs::create_directories(folder + "Data", error);
    if (error) {
        return false;
    }
    if (records > 0) {
        TestRecord record{};
        std::strcpy(record.id, "A1");
        std::strcpy(record.name, "Alice");
        record.testTime = 1'772'719'629;
        record.mode = 1;
        const std::vector<TestRecord> all(static_cast<std::size_t>(records), record);
        const std::string path = folder + "Data/QERVO_" + std::to_string(CurrentYear()) + ".DAT";
        if (!SaveRecordSet(path, all).ok()) {
            return false;
        }
    }
    return RunOnce(folder + "qervo").ok;  // the first start writes QERVO.CFG
}

void BM_StartToIdleWindow(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ScratchFolder folder;
    if (!MakeProgramFolder(folder.path(), records)) {
        state.SkipWithError("the station did not start");
        return;
    }
    // The empty station runs as often as the measured one, so that both peaks
    // are medians of the same number of runs.
    ScratchFolder emptyFolder;
    if (records > 0 && !MakeProgramFolder(emptyFolder.path(), 0)) {
        state.SkipWithError("the empty station did not start");
        return;
    }
    std::vector<double> station;
    std::vector<double> plain;
    std::vector<double> peaksKiB;
    std::vector<double> emptyPeaksKiB;
    for (auto _ : state) {
        const Run yardstick = RunOnce(PLAIN_WINDOW_PROBE);
        const Run run = RunOnce(folder.path() + "qervo");
        if (!yardstick.ok || !run.ok) {
            state.SkipWithError("a program failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        station.push_back(run.seconds);
        plain.push_back(yardstick.seconds);
        peaksKiB.push_back(static_cast<double>(run.peakKiB));
        if (records > 0) {
            emptyPeaksKiB.push_back(
                static_cast<double>(RunOnce(emptyFolder.path() + "qervo").peakKiB));
        }
    }
    state.counters["station_ms"] = Median(station) * 1e3;
    state.counters["plain_qt_ms"] = Median(plain) * 1e3;
    state.counters["ratio"] = Median(station) / Median(plain);
    state.counters["peak_kib"] = Median(peaksKiB);
    if (records > 0) {
        state.counters["empty_peak_kib"] = Median(emptyPeaksKiB);
        state.counters["bytes_a_record_above_empty"] =
            (Median(peaksKiB) - Median(emptyPeaksKiB)) * 1024.0 / records;
    }
}

}  // namespace

BENCHMARK(BM_StartToIdleWindow)
    ->Arg(0)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_MAIN();
