// The record store against the plain file operations it is built on: loading
// a data file vs reading its bytes into a buffer already in memory, and a
// stored test (the record written in place and its count, each flushed) vs
// writing 64 bytes plus 4 bytes with two flushes. Each benchmark times both sides
// in the same run and reports their ratio; the memory counters show what the
// store keeps resident per record, and what a growth step takes for the moment.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "qervo/settings/station_config.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This process's resident memory now, and the highest it has been since
// ResetPeakResident (bytes).
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
std::size_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Processor time of this thread: loading is bound by it, and it does not count
// the time other processes of a busy machine take.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

TestRecord SampleRecord(int serial) {
    TestRecord record{};
    std::snprintf(record.id, sizeof record.id, "B%d", serial % 100000);
    std::snprintf(record.name, sizeof record.name, "Bench %d", serial);
    record.testTime = 1'770'000'000 + serial;
    record.mode = 1;
    record.unitCode = 3;
    record.value = 0.001f * static_cast<float>(serial % 400);
    return record;
}

// A program folder in the temporary folder, with a data file of `count` records.
class BenchFolder {
  public:
    explicit BenchFolder(int count) {
        std::string pattern = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
        folder_ = std::string(mkdtemp(pattern.data())) + "/";
        // A fixed day in the file's year: no year change during a run.
        SetClockForTesting([] { return std::time_t{1'772'000'000}; });
        fs::create_directory(folder_ + "Data");
        path_ = YearlyDataPath(program(), 2026);
        std::vector<TestRecord> records(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            records[static_cast<std::size_t>(i)] = SampleRecord(i);
        }
        SaveRecordSet(path_, records);
        file_ = std::make_unique<RecordFile>(program());
    }
    ~BenchFolder() {
        file_.reset();
        fs::remove_all(folder_);
    }
    const std::string& path() const { return path_; }
    std::string Sibling(const std::string& name) const { return folder_ + "Data/" + name; }
    RecordFile& file() { return *file_; }
    // A fresh file object: the records of the last load released.
    void ResetFile() { file_ = std::make_unique<RecordFile>(program()); }

  private:
    ProgramFolder program() const { return ProgramFolder(folder_); }

    std::string folder_;
    std::string path_;
    std::unique_ptr<RecordFile> file_;
};

// Reads the whole file into `buffer`, already allocated and touched, as a
// loader that did nothing else would.
std::size_t RawRead(const std::string& path, std::vector<char>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::size_t>(lseek(fd, 0, SEEK_END));
    lseek(fd, 0, SEEK_SET);
    if (buffer.size() < size) {
        buffer.assign(size, 0);
    }
    std::size_t got = 0;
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

// The least a durable append can cost: 64 bytes at the end, a flush, 4 bytes
// at the start, a flush.
void RawAppendAndSync(int fd, std::int32_t index) {
    char record[64] = {};
    benchmark::DoNotOptimize(pwrite(fd, record, sizeof record, 8 + 64 * static_cast<off_t>(index)));
    fdatasync(fd);
    benchmark::DoNotOptimize(pwrite(fd, &index, sizeof index, 0));
    fdatasync(fd);
}

void BM_LoadVsRawRead(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchFolder folder(count);
    double load = 0;
    double raw = 0;
    double loadCpu = 0;
    double rawCpu = 0;
    std::size_t residentPerStore = 0;
    std::vector<char> buffer;
    folder.file().Load(folder.path());  // untimed: the first load also faults in the page cache
    RawRead(folder.path(), buffer);
    for (auto _ : state) {
        folder.ResetFile();
        const std::size_t before = ResidentBytes();
        auto start = Clock::now();
        double cpuStart = ThreadSeconds();
        folder.file().Load(folder.path());
        const double took = Seconds(start);
        load += took;
        loadCpu += ThreadSeconds() - cpuStart;
        residentPerStore = ResidentBytes() - before;
        folder.ResetFile();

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
    state.counters["ratio_cpu"] = loadCpu / rawCpu;
    // What the loaded store keeps resident beyond 64 bytes a record (its spare
    // room takes memory only once written).
    state.counters["resident_bytes"] = static_cast<double>(residentPerStore);
    state.counters["resident_beyond_64_per_record"] =
        static_cast<double>(residentPerStore) - 64.0 * count;
}

void BM_AppendVsRawWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchFolder folder(count);
    RecordFile& file = folder.file();
    file.Load(folder.path());
    const std::string rawPath = folder.Sibling("raw.dat");
    const int rawFd = open(rawPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // One untimed round of each side first.
    RawAppendAndSync(rawFd, 0);
    file.Append(SampleRecord(file.count()), false);
    double append = 0;
    double raw = 0;
    double longest = 0;  // the user-interface thread's longest pause: the append runs on it
    std::int32_t rawIndex = 1;
    for (auto _ : state) {
        auto start = Clock::now();
        file.Append(SampleRecord(file.count()), false);
        const double took = Seconds(start);
        append += took;
        longest = std::max(longest, took);

        start = Clock::now();
        RawAppendAndSync(rawFd, rawIndex++);
        raw += Seconds(start);
        state.SetIterationTime(took);
    }
    close(rawFd);
    const double n = static_cast<double>(state.iterations());
    state.counters["append_ms"] = 1000 * append / n;
    state.counters["raw_68_bytes_2_flushes_ms"] = 1000 * raw / n;
    state.counters["ratio"] = append / raw;
    state.counters["longest_pause_ms"] = 1000 * longest;
    state.counters["records"] = file.count();

    // The memory figure over a growth step: a full store grows for the next append.
    file.recordsForTesting().shrink_to_fit();
    file.SetCapacityForTesting(file.count());
    const std::size_t before = ResidentBytes();
    ResetPeakResident();
    const auto start = Clock::now();
    file.Append(SampleRecord(file.count()), false);
    state.counters["growth_append_ms"] = 1000 * Seconds(start);
    state.counters["growth_peak_extra_resident"] =
        static_cast<double>(PeakResidentBytes()) - static_cast<double>(before);
}

}  // namespace

BENCHMARK(BM_LoadVsRawRead)
    ->Arg(1'000'000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendVsRawWrite)
    ->Arg(1'000)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendVsRawWrite)
    ->Arg(100'000)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendVsRawWrite)
    ->Arg(1'000'000)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
