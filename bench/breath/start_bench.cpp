// Start to the idle main window: the Breath station (BREATH.CFG loaded, the
// analyzer's port opened on a pseudo-terminal, toolbar, logo) against a
// ten-line Qt Widgets program, each a whole process from spawn to exit, in the
// same run. Goal: the station takes at most twice as long.
//
//   QT_QPA_PLATFORM=offscreen build/bench/breath_start_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_folder.h"

extern char** environ;

namespace {

// Runs `program` in `folder` and waits for its end; false when it failed.
bool RunOnce(const std::string& program, const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void Measure(benchmark::State& state, const std::string& program) {
    ScratchFolder folder;
    ScratchFolder ports;
    PseudoTerminal analyzer;
    analyzer.LinkAsPort(ports.path(), 5);
    ScopedStationPorts scoped(ports.path());
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!RunOnce(program, folder.path())) {  // the first start makes BREATH.CFG
        state.SkipWithError("the program did not run");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ran = RunOnce(program, folder.path());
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
    Measure(state, BREATH_START_PROBE);
}

}  // namespace

BENCHMARK(BM_PlainQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BreathStation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
