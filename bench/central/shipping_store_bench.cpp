// The stored-test benchmark (store_bench's append: the record written in
// place and flushed, then its count, on the thread that stores) with shipping
// off and on, in one run. Two stations with data files of the same size, one
// shipping to a private PostgreSQL; each round stores a test at both, in
// turns which goes first, and is timed at each. At a site the database runs
// on a machine of its own: here it shares the station's disk, so it runs
// without flushing, or the station's flushes would pay for the server's.
//
// BM_StoredTestShippingOffVsOn waits after each round until the database has
// the shipped test, as at a station, where tests come seconds apart.
// BM_StoredTestBackToBack stores the next round at once, so the shipping
// thread and the server work while the station stores: the worst a busy
// two-core machine shows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include "bench/central/shipping_site.h"
#include "bench/support/measures.h"
#include "qervo/central/central_shipper.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double Mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double TimedAppend(RecordFile& file) {
    const auto start = Clock::now();
    file.Append(BenchTest(file.count()), false);
    return Seconds(start);
}

// Two stations with `count` records each, the second shipping; the shipping
// one's catch-up done before the first round.
class StationPair {
  public:
    explicit StationPair(int count)
        : site_(ServerFlushing::Off),
          records_(MakeRecords(count)),
          off_(records_),
          on_(records_),
          shipper_(site_.AddStationRole("gate1"), on_.folder()) {
        // The hand-over's own cost: the file calls its watchers in the order
        // they connected, the shipper's between these two.
        QObject::connect(&on_.file(), &RecordFile::recordAppended,
                         [this] { handOverStart_ = Clock::now(); });
        QObject::connect(&shipper_, &CentralShipper::stateChanged,
                         [this](const CentralState& state) {
                             upToDateReports_ += state.kind == CentralState::Kind::UpToDate;
                         });
        shipper_.Start(on_.file());
        QObject::connect(&on_.file(), &RecordFile::recordAppended, [this] {
            handOverSeconds_ += Seconds(handOverStart_);
            ++handOvers_;
        });
        WaitUntilShipped(1);
    }

    // The mean time the shipper's hand-over took on the storing thread.
    double meanHandOverSeconds() const { return handOverSeconds_ / std::max(1, handOvers_); }

    RecordFile& off() { return off_.file(); }
    RecordFile& on() { return on_.file(); }

    // Waits until the shipper has said "up to date" `reports` times since the start.
    void WaitUntilShipped(int reports) {
        if (!RunEventsUntil([&] { return upToDateReports_ >= reports; }, 600)) {
            BenchSite::Die("the shipped tests did not reach the database: " +
                           CentralStatusText(shipper_.state()).toStdString());
        }
    }
    int upToDateReports() const { return upToDateReports_; }

  private:
    static std::vector<TestRecord> MakeRecords(int count) {
        std::vector<TestRecord> records;
        for (int n = 0; n < count; ++n) {
            records.push_back(BenchTest(n));
        }
        return records;
    }

    BenchSite site_;
    std::vector<TestRecord> records_;
    BenchStationFolder off_;
    BenchStationFolder on_;
    CentralShipper shipper_;
    int upToDateReports_ = 0;
    Clock::time_point handOverStart_;
    double handOverSeconds_ = 0;
    int handOvers_ = 0;
};

// The appends' times at both stations, summed over the rounds.
class RoundTimes {
  public:
    // Stores one test at each station, the first in turn at one, then the other.
    double StoreRound(StationPair& stations) {
        double tookOn = 0;
        if (onFirst_) {
            tookOn = TimedAppend(stations.on());
            off_.push_back(TimedAppend(stations.off()));
        } else {
            off_.push_back(TimedAppend(stations.off()));
            tookOn = TimedAppend(stations.on());
        }
        onFirst_ = !onFirst_;
        on_.push_back(tookOn);
        return tookOn;
    }

    void Report(benchmark::State& state, const StationPair& stations) const {
        const double off = Mean(off_);
        const double on = Mean(on_);
        state.counters["append_off_ms"] = 1000 * off;
        state.counters["append_on_ms"] = 1000 * on;
        state.counters["ratio"] = on / off;
        // Medians: a busy machine's other disk work lands on single appends.
        state.counters["median_off_ms"] = 1000 * Median(off_);
        state.counters["median_on_ms"] = 1000 * Median(on_);
        state.counters["median_ratio"] = Median(on_) / Median(off_);
        state.counters["longest_on_ms"] = 1000 * *std::max_element(on_.begin(), on_.end());
        state.counters["hand_over_us"] = 1e6 * stations.meanHandOverSeconds();
    }

  private:
    std::vector<double> off_;
    std::vector<double> on_;
    bool onFirst_ = false;
};

void BM_StoredTestShippingOffVsOn(benchmark::State& state) {
    StationPair stations(static_cast<int>(state.range(0)));
    TimedAppend(stations.off());  // one untimed round of each
    TimedAppend(stations.on());
    int shipped = stations.upToDateReports() + 1;
    stations.WaitUntilShipped(shipped);
    RoundTimes times;
    for (auto _ : state) {
        state.SetIterationTime(times.StoreRound(stations));
        stations.WaitUntilShipped(++shipped);
    }
    times.Report(state, stations);
}

void BM_StoredTestBackToBack(benchmark::State& state) {
    StationPair stations(static_cast<int>(state.range(0)));
    RoundTimes times;
    for (auto _ : state) {
        state.SetIterationTime(times.StoreRound(stations));
        QCoreApplication::processEvents();  // the shipper's reports, without waiting for them
    }
    times.Report(state, stations);
}

}  // namespace

BENCHMARK(BM_StoredTestShippingOffVsOn)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTestBackToBack)
    ->Arg(1'000)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
