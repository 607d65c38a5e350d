// The Breath station's stored tests: a stored test in a file of a million
// records against one in a file of a thousand (appends alternate between the
// two, so both see the same disk), and loading a million-record file against
// reading its bytes into a buffer already in memory. Each benchmark reports its
// ratio from one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "breath/store/breath_test_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time used by the calling thread alone, so only the difference between two readings on one
// thread means anything. Time spent blocked on the disk is not counted, nor is work done on other
// threads.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Builds a record from the serial alone, so each run writes the same data. Serial 401 gives id
// "B401", mode 1, level 2 and value 0.001. Ids repeat after 100,000 serials (100,000 is "B0"
// again), while the test time keeps rising by one second per serial.
BreathTestRecord SampleTest(int serial) {
    BreathTestRecord test{};
    std::snprintf(test.id, sizeof test.id, "B%d", serial % 100000);
    std::snprintf(test.name, sizeof test.name, "Bench %d", serial);
    test.testTime = 1'770'000'000 + serial;
    test.mode = static_cast<std::uint8_t>(serial % 2);
    test.level = static_cast<std::uint8_t>(serial % 3);
    test.unitCode = 1;
    test.value = 0.001f * static_cast<float>(serial % 400);
    return test;
}

// A station folder in the temporary folder with a data file of `count` tests.
class BenchFolder {
  public:
    explicit BenchFolder(int count) {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "breath-bench-XXXXXX").string();
        // The closing slash matters: "Data" is appended to this string directly.
        folder_ = std::string(mkdtemp(pattern.data())) + "/";
        fs::create_directory(folder_ + "Data");
        path_ = BreathYearlyPath(folder_, 2026);
        std::vector<BreathTestRecord> tests(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            tests[static_cast<std::size_t>(i)] = SampleTest(i);
        }
        SaveBreathFile(path_, tests);
    }
    ~BenchFolder() { fs::remove_all(folder_); }
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
};

// Reads the whole file with plain system calls and returns the number of bytes read. The buffer
// only ever grows, so a second call on the same file neither allocates nor clears memory.
std::size_t RawRead(const std::string& path, std::vector<char>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::size_t>(lseek(fd, 0, SEEK_END));
    lseek(fd, 0, SEEK_SET);
    if (buffer.size() < size) {
        buffer.assign(size, 0);
    }
    std::size_t got = 0;
    // read may deliver less than was asked for, so it repeats from where it stopped. End of file
    // or an error ends the loop with a short count.
    while (got < size) {
        const ssize_t n = read(fd, buffer.data() + got, size - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return got;
}

void BM_StoredTestMillionVsThousand(benchmark::State& state) {
    BenchFolder small(1'000);
    BenchFolder large(1'000'000);
    // Declared after the folders, so both file objects are destroyed before their folders are
    // removed.
    BreathTestFile smallFile;
    BreathTestFile largeFile;
    smallFile.Load(small.path());
    largeFile.Load(large.path());
    // One untimed round of each first.
    smallFile.Append(SampleTest(0));
    largeFile.Append(SampleTest(0));
    double atThousand = 0;
    double atMillion = 0;
    double longest = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Building the sample record falls inside the timed span, here and for the large file
        // alike.
        smallFile.Append(SampleTest(smallFile.count()));
        atThousand += Seconds(start);
        start = Clock::now();
        largeFile.Append(SampleTest(largeFile.count()));
        const double took = Seconds(start);
        atMillion += took;
        longest = std::max(longest, took);
        // The benchmark's own time column shows the million-record append only; the small file's
        // times appear just in the counters.
        state.SetIterationTime(took);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["at_1k_ms"] = 1000 * atThousand / n;
    state.counters["at_1m_ms"] = 1000 * atMillion / n;
    state.counters["ratio"] = atMillion / atThousand;
    state.counters["longest_at_1m_ms"] = 1000 * longest;
}

void BM_LoadMillionVsRawRead(benchmark::State& state) {
    BenchFolder folder(1'000'000);
    std::vector<char> buffer;
    {
        BreathTestFile warm;  // untimed: the first load also faults in the page cache
        warm.Load(folder.path());
    }
    // Grows the buffer to the file's size before timing starts, so the timed reads measure reading
    // and not allocation.
    RawRead(folder.path(), buffer);
    double load = 0;
    double raw = 0;
    double loadCpu = 0;
    double rawCpu = 0;
    for (auto _ : state) {
        // A new object for each round, made before the clock starts, so no load reuses what an
        // earlier one left in memory.
        auto file = std::make_unique<BreathTestFile>();
        auto start = Clock::now();
        double cpuStart = ThreadSeconds();
        file->Load(folder.path());
        const double took = Seconds(start);
        load += took;
        loadCpu += ThreadSeconds() - cpuStart;
        // Releases the loaded records between the two measurements, so that freeing them counts
        // towards neither.
        file.reset();

        start = Clock::now();
        cpuStart = ThreadSeconds();
        RawRead(folder.path(), buffer);
        raw += Seconds(start);
        rawCpu += ThreadSeconds() - cpuStart;
        state.SetIterationTime(took);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = 1000 * load / n;
    state.counters["raw_read_ms"] = 1000 * raw / n;
    state.counters["ratio"] = load / raw;
    // Compares CPU time on this thread, which waiting for the disk does not distort as it can the
    // wall-clock ratio.
    state.counters["ratio_cpu"] = loadCpu / rawCpu;
}

}  // namespace

// With the untimed round, each file gets 101 appends, few enough that the small one stays near a
// thousand records. Manual time makes the library use the values given to SetIterationTime.
BENCHMARK(BM_StoredTestMillionVsThousand)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMillionVsRawRead)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
