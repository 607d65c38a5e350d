// Start to the idle main window: the Breath station (BREATH.CFG loaded, the
// analyzer's port opened on a pseudo-terminal, toolbar, logo) against a
// ten-line Qt Widgets program, each a whole process from spawn to exit, in the
// same run. Goal: the station takes at most twice as long.
//
//   QT_QPA_PLATFORM=offscreen build/bench/breath_start_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/measures.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_folder.h"

namespace {

void Measure(benchmark::State& state, const std::string& program) {
    ScratchFolder folder;
    ScratchFolder ports;
    PseudoTerminal analyzer;
    analyzer.LinkAsPort(ports.path(), 5);
    ScopedStationPorts scoped(ports.path());
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!RunProgram(program, folder.path())) {  // the first start makes BREATH.CFG
        state.SkipWithError("the program did not run");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ran = RunProgram(program, folder.path());
        const auto end = std::chrono::steady_clock::now();
        if (!ran) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_PlainQtWindow(benchmark::State& state) {
    Measure(state, PLAIN_WINDOW_PROBE);
}
void BM_BreathStation(benchmark::State& state) {
    // A self-contained program folder, as the build lays the station out: a
    // copy of the probe with the station's Resources beside it.
    ScratchFolder program;
    std::error_code error;
    std::filesystem::copy_file(BREATH_START_PROBE, program.path() + "breath", error);
    std::filesystem::create_directory_symlink(BREATH_RESOURCES, program.path() + "Resources",
                                              error);
    if (error) {
        state.SkipWithError("the program folder could not be made");
        return;
    }
    Measure(state, program.path() + "breath");
}

}  // namespace

BENCHMARK(BM_PlainQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BreathStation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
