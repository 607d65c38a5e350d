// The backup of 2,000 photos (about 100 MB) against `cp -a` of the same tree,
// both timed in the same run. The backup flushes every copy to disk and
// compares it with its working file after the flush, then deletes the working
// files; `cp -a` does none of these, so further figures time `cp -a` followed
// by `sync` (which flushes the same bytes) and `rm -rf` of as many files. Each
// timed step starts with nothing left to write. The load average is noted
// with the figures: on a busy machine they say little.
//   build/bench/backup_bench [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/backup/backup_copy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 2000;
constexpr std::size_t kPhotoBytes = 50'000;
constexpr int kSubjects = 40;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A working folder with a data file and kPhotos photos of varied bytes, as a station leaves it.
void MakeWorkingFolder(const fs::path& program) {
    fs::create_directories(program / "Data");
    std::ofstream(program / "Data" / "QERVO_2026.DAT", std::ios::binary)
        << std::string(8 + 64 * 5000, 'r');
    std::string bytes(kPhotoBytes, '\0');
    for (int i = 0; i < kPhotos; ++i) {
        const fs::path folder = program / "Photo" / ("ID" + std::to_string(i % kSubjects));
        fs::create_directories(folder);
        std::uint32_t seed = static_cast<std::uint32_t>(i) * 2654435761u + 1;
        for (char& byte : bytes) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<char>(seed >> 24);
        }
        std::ofstream(folder / ("ID_20260310_" + std::to_string(100000 + i) + ".jpg"),
                      std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

void Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
}

// Notes when the backup goes from copying to deleting.
struct PhaseClock : BackupObserver {
    Clock::time_point deletionBegan{};
    void Progress(const BackupProgress& progress) override {
        if (progress.phase == BackupPhase::Deleting && deletionBegan == Clock::time_point{}) {
            deletionBegan = Clock::now();
        }
    }
};

void BM_BackupAgainstCpA(benchmark::State& state) {
    // The load of the machine's other work, before this benchmark adds its own.
    double loadBefore[1] = {0};
    getloadavg(loadBefore, 1);
    double deletionSeconds = 0;
    double removeSeconds = 0;
    const fs::path root = fs::temp_directory_path() / ("backup-bench-" + std::to_string(getpid()));
    double backupSeconds = 0;
    double copySeconds = 0;
    double copySyncSeconds = 0;
    for (auto _ : state) {
        fs::remove_all(root);
        const fs::path program = root / "station";
        MakeWorkingFolder(program);
        Run({"sync"});

        // cp -a of the same tree, then cp -a with the flush the backup makes.
        auto started = Clock::now();
        Run({"cp", "-a", program.string(), (root / "cp").string()});
        copySeconds += Seconds(started);
        Run({"sync"});
        started = Clock::now();
        Run({"cp", "-a", program.string(), (root / "cp_sync").string()});
        Run({"sync"});
        copySyncSeconds += Seconds(started);

        // Deleting the same number of files, for the deletion's share.
        started = Clock::now();
        Run({"rm", "-rf", (root / "cp_sync").string()});
        removeSeconds += Seconds(started);

        fs::create_directories(root / "target");
        Run({"sync"});
        PhaseClock observer;
        started = Clock::now();
        const BackupResult result =
            RunBackup(BackupRequest{program.string() + "/", (root / "target").string()}, observer);
        backupSeconds += Seconds(started);
        deletionSeconds += Seconds(observer.deletionBegan);
        if (!result.ok()) {
            state.SkipWithError(("backup failed: " + result.file + ": " + result.cause).c_str());
            break;
        }
    }
    fs::remove_all(root);
    state.counters["load_avg_1min_before"] = loadBefore[0];
    const double n = static_cast<double>(state.iterations());
    state.counters["backup_s"] = backupSeconds / n;
    state.counters["deletion_s"] = deletionSeconds / n;
    state.counters["rm_rf_s"] = removeSeconds / n;
    state.counters["cp_a_s"] = copySeconds / n;
    state.counters["cp_a_sync_s"] = copySyncSeconds / n;
    // The copy phase (copy, flush, compare, name) against cp -a and cp -a with
    // its flush; the whole move against cp -a, sync and rm -rf.
    const double copyPhase = backupSeconds - deletionSeconds;
    state.counters["copy_phase_s"] = copyPhase / n;
    state.counters["copy_phase_to_cp_a"] = copyPhase / copySeconds;
    state.counters["copy_phase_to_cp_a_sync"] = copyPhase / copySyncSeconds;
    state.counters["backup_to_cp_a"] = backupSeconds / copySeconds;
    state.counters["backup_to_cp_a_sync_rm"] = backupSeconds / (copySyncSeconds + removeSeconds);
}
BENCHMARK(BM_BackupAgainstCpA)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
