// What the evidence chain costs. A stored test with the chain against one
// without: the storing thread only hands the record over, the keeper hashes
// and signs on its own thread (the ratio is reported; the target is 1.1).
// Verifying a data file of 1,000,000 records with its chain against hashing
// the same two files with SHA-256, as sha256sum does (target: 2).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/evidence/chain_file.h"
#include "common/evidence/chain_head.h"
#include "common/evidence/chain_keeper.h"
#include "common/evidence/chain_verify.h"
#include "common/evidence/sha256.h"
#include "common/evidence/station_key.h"
#include "qervo/evidence/qervo_record_source.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs four benchmarks over files in temporary folders. The first appends the same record to two
// record files in turn, one of which passes each append through a Qt signal to a chain keeper, and
// sums the two times separately. The other three share one folder holding a data file, its chain
// and a signed head: one verifies them, one hashes the data and chain files in process, one runs
// the command on them. That folder is built on first use and removed when the program exits.
double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The process id in the name keeps two runs at the same time apart, and remove_all clears what an
// earlier process with that id left. Calling it twice with one name in one process empties the
// first caller's folder. The result ends with '/'.
std::string MakeFolder(const char* name) {
    const fs::path folder =
        fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "Data");
    return folder.string() + "/";
}

// The same serial gives the same record, and fields not set here stay value-initialized. Serial
// 337 gives id B37 (337 % 50), time 1'788'000'337 and value 0.037 (337 % 300 / 1000).
TestRecord Record(int serial) {
    TestRecord record{};
    std::snprintf(record.id, sizeof record.id, "B%d", serial % 50);
    record.testTime = 1'788'000'000 + serial;
    record.mode = 1;
    record.value = static_cast<float>(serial % 300) / 1000.0f;
    return record;
}

// One stored test after another, with and without the chain, timed side by side.
void BM_StoredTestWithChainVsWithout(benchmark::State& state) {
    const std::string plainFolder = MakeFolder("store-plain");
    const std::string chainFolder = MakeFolder("store-chain");
    RecordFile plain{ProgramFolder(plainFolder)};
    RecordFile chained{ProgramFolder(chainFolder)};
    plain.Load(YearlyDataPath(ProgramFolder(plainFolder), 2026));
    chained.Load(YearlyDataPath(ProgramFolder(chainFolder), 2026));
    auto key = std::shared_ptr<const StationKey>(StationKey::Generate());
    // The keeper's clock is a constant, the same second Record counts from, so its timestamps do
    // not depend on when the benchmark runs.
    auto keeper = std::make_unique<ChainKeeper>(QervoRecordSource(), key,
                                                [] { return std::int64_t{1'788'000'000}; });
    keeper->Follow(chained.path());
    // A connection without a context object is direct: the lambda runs on the emitting thread,
    // inside the emit. It uses the keeper through a reference, so no record may be appended to the
    // chained file once keeper.reset() has run.
    QObject::connect(&chained, &RecordFile::recordAppended, [&](int index) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&chained.records()[index]);
        keeper->Append(chained.path(), index, {bytes, sizeof(TestRecord)}, std::nullopt);
    });
    // Work begun by Follow ends here, so that it does not overlap the first timed append.
    keeper->WaitIdle();
    double plainSeconds = 0;
    double chainSeconds = 0;
    int serial = 0;
    for (auto _ : state) {
        const TestRecord record = Record(serial++);
        // The two sums take in the appends alone. The benchmark's own time covers both appends
        // together, so the ratio can only come from these sums.
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(plain.Append(record, false));
        plainSeconds += Seconds(start);
        start = Clock::now();
        benchmark::DoNotOptimize(chained.Append(record, false));
        chainSeconds += Seconds(start);
        // Tests come minutes apart: the keeper is done before the next one.
        state.PauseTiming();
        keeper->WaitIdle();
        state.ResumeTiming();
    }
    keeper.reset();  // sealed before its folder goes
    // Total over total, not a mean of ratios, so one slow append weighs by its length. serial
    // equals the number of passes: 0.03 s over 300 passes gives 100 us.
    state.counters["ratio"] = chainSeconds / plainSeconds;
    state.counters["plain_us"] = plainSeconds / static_cast<double>(serial) * 1e6;
    state.counters["chained_us"] = chainSeconds / static_cast<double>(serial) * 1e6;
    fs::remove_all(plainFolder);
    fs::remove_all(chainFolder);
}
BENCHMARK(BM_StoredTestWithChainVsWithout)->Iterations(300)->Unit(benchmark::kMicrosecond);

// A data file of 1,000,000 records with its chain and head, made once.
struct MillionRecords {
    // Members are initialized in this order, before the constructor body: dataPath needs folder,
    // and the body needs all three.
    std::string folder = MakeFolder("verify-million");
    std::string dataPath = YearlyDataPath(ProgramFolder(folder), 2026);
    std::unique_ptr<StationKey> key = StationKey::Generate();

    MillionRecords() {
        std::vector<TestRecord> records(1'000'000);
        for (int i = 0; i < static_cast<int>(records.size()); ++i) {
            records[static_cast<std::size_t>(i)] = Record(i);
        }
        SaveRecordSet(dataPath, records);
        Sha256 sha;
        std::vector<ChainEntry> entries;
        entries.reserve(records.size());
        // The first entry is linked to a value-initialized Digest, each later one to the hash of
        // the entry before it. The entries must therefore be made in file order, and after the
        // loop previous holds the last hash, the one the head signs.
        Digest previous{};
        for (const TestRecord& record : records) {
            entries.push_back(EntryFor(
                sha, previous, {reinterpret_cast<const std::uint8_t*>(&record), sizeof record},
                std::nullopt));
            previous = entries.back().hash;
        }
        ChainRead opened;
        ChainAppender::Open(ChainPathOf(dataPath), sizeof(TestRecord), true, opened)
            ->Append(entries);
        // Comes last because the head covers the number of entries and the final hash.
        WriteHead(HeadPathOf(dataPath),
                  SignHead(*key, "QERVO_2026.DAT", static_cast<std::int64_t>(entries.size()),
                           previous, 1'788'000'000));
    }
    ~MillionRecords() { fs::remove_all(folder); }
};

// The static is built by the first call and reused by later ones. Callers fetch it before their
// timing loop, so making the files is not measured, and its destructor removes the folder at exit.
MillionRecords& Million() {
    static MillionRecords million;
    return million;
}

void BM_VerifyMillionRecords(benchmark::State& state) {
    MillionRecords& million = Million();
    const RecordSource source = QervoRecordSource();
    for (auto _ : state) {
        const FileVerdict verdict =
            VerifyDataFile(million.dataPath, source, million.key->publicKey());
        // Without this check, a verification that gave up early would show up as a fast one.
        if (!verdict.verified()) {
            state.SkipWithError("the million records did not verify");
        }
    }
    // Counts the bytes of the data file and the chain for each pass; the head is left out.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) *
        static_cast<std::int64_t>(fs::file_size(million.dataPath) +
                                  fs::file_size(ChainPathOf(million.dataPath))));
}
BENCHMARK(BM_VerifyMillionRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// sha256sum's work over the same two files, in process and as the command.
void BM_Sha256OfTheSameFiles(benchmark::State& state) {
    MillionRecords& million = Million();
    for (auto _ : state) {
        Digest data{};
        Digest chain{};
        HashFile(million.dataPath, data);
        HashFile(ChainPathOf(million.dataPath), chain);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(chain);
    }
}
BENCHMARK(BM_Sha256OfTheSameFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Sha256sumCommand(benchmark::State& state) {
    MillionRecords& million = Million();
    // The quotes keep a path with spaces in one piece for the shell. The time includes starting a
    // shell and the command, which the in-process benchmark does not pay for.
    const std::string command =
        "sha256sum '" + million.dataPath + "' '" + ChainPathOf(million.dataPath) + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sha256sum failed");
        }
    }
}
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
