// Many stations shipping at once, each as a station runs it (its own shipper
// thread, connection and station role), each storing a test every 2 seconds:
//   central_stations_bench [--no-flush] [stations [seconds [interval_ms]]]
// (50 stations for 60 s by default; a site's 500 stations, a test every 10 s
// each: 500 60 10000). The server's connection limit is raised to the
// stations' count and some to spare, as a site raises it (each station holds
// one connection). For every test it reports how long after
// its storing began (the clock read just before the record is written to the
// station's data file, which hands it to the shipper once durable) the
// database had it: the row visible to another session, and the time the
// server began the transaction that stored it (the row's received_at).
//
// A watcher on a thread of its own listens for the stations' notifications
// and reads the new rows at once; a row's visible time is the start of the
// first read that returned it, so it is the commit's time or a little after.
#include <libpq-fe.h>
#include <poll.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/central/shipping_site.h"
#include "qervo/central/central_shipper.h"

namespace {

// Seconds since 1970 on the system clock, which the server's now() reads too.
double WallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string TestKey(const std::string& station, int n) {
    return station + "/S" + std::to_string(n);
}

// When a test's storing began, and when its record was durable and handed
// to the shipper.
struct Stored {
    double began = 0;
    double handedOver = 0;
};

// When a test reached the database: the server's transaction start, and the
// first read that saw the row.
struct Arrival {
    double received = 0;
    double visible = 0;
};

class ArrivalWatcher {
  public:
    explicit ArrivalWatcher(const std::string& connection)
        : conn_(PQconnectdb(connection.c_str())) {
        PGresult* listening = PQexec(conn_, "LISTEN qervo_test");
        if (PQresultStatus(listening) != PGRES_COMMAND_OK) {
            BenchSite::Die(std::string("the watcher cannot listen: ") + PQerrorMessage(conn_));
        }
        PQclear(listening);
        thread_ = std::thread([this] { Watch(); });
    }
    ~ArrivalWatcher() {
        stop_ = true;
        thread_.join();
        PQfinish(conn_);
    }
    ArrivalWatcher(const ArrivalWatcher&) = delete;
    ArrivalWatcher& operator=(const ArrivalWatcher&) = delete;

    int seen() const { return seenCount_; }
    std::map<std::string, Arrival> arrivals() {
        const std::lock_guard lock(mutex_);
        return arrivals_;
    }

  private:
    void Watch() {
        while (!stop_) {
            pollfd ready{PQsocket(conn_), POLLIN, 0};
            ::poll(&ready, 1, 50);
            PQconsumeInput(conn_);
            bool notified = false;
            while (PGnotify* note = PQnotifies(conn_)) {
                notified = true;
                PQfreemem(note);
            }
            if (notified) {
                ReadNewRows();
            }
        }
    }

    void ReadNewRows() {
        const double readAt = WallNow();
        // Transactions commit in a different order than they took their
        // arrival numbers: the window reaches back past the newest seen.
        const std::string since = std::to_string(std::max(0LL, newestArrival_ - 500));
        const char* params[] = {since.c_str()};
        PGresult* rows = PQexecParams(conn_,
                                      "SELECT station || '/' || subject_id,"
                                      " extract(epoch FROM received_at)::float8, arrival"
                                      " FROM qervo.test WHERE arrival > $1::bigint",
                                      1, nullptr, params, nullptr, nullptr, 0);
        if (PQresultStatus(rows) != PGRES_TUPLES_OK) {
            BenchSite::Die(std::string("the watcher's read failed: ") + PQerrorMessage(conn_));
        }
        const std::lock_guard lock(mutex_);
        for (int row = 0; row < PQntuples(rows); ++row) {
            const auto [at, added] = arrivals_.try_emplace(PQgetvalue(rows, row, 0));
            if (added) {
                at->second = {std::stod(PQgetvalue(rows, row, 1)), readAt};
                ++seenCount_;
            }
            newestArrival_ = std::max(newestArrival_, std::stoll(PQgetvalue(rows, row, 2)));
        }
        PQclear(rows);
    }

    PGconn* conn_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> seenCount_{0};
    long long newestArrival_ = 0;
    std::mutex mutex_;
    std::map<std::string, Arrival> arrivals_;
};

// One station: its folder and data file, its shipper, and the timer that
// stores its tests.
struct Station {
    std::string name;
    BenchStationFolder folder{std::span<const TestRecord>()};
    std::unique_ptr<CentralShipper> shipper;
    QTimer storing;
    int stored = 0;
};

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, index == 0 ? 0 : index - 1)];
}

void Report(const char* what, const std::vector<double>& seconds) {
    const long over =
        std::count_if(seconds.begin(), seconds.end(), [](double s) { return s > 1.0; });
    std::printf("%s: median %.1f ms, p99 %.1f ms, max %.1f ms, over 1 s: %ld\n", what,
                1000 * Percentile(seconds, 0.5), 1000 * Percentile(seconds, 0.99),
                1000 * Percentile(seconds, 1.0), over);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerFlushing flushing = ServerFlushing::On;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-flush") == 0) {
            flushing = ServerFlushing::Off;
        } else {
            numbers.push_back(std::atoi(argv[i]));
        }
    }
    const int stationCount = numbers.size() > 0 ? numbers[0] : 50;
    const int seconds = numbers.size() > 1 ? numbers[1] : 60;
    const int intervalMs = numbers.size() > 2 ? numbers[2] : 2000;
    const int testsEach = seconds * 1000 / intervalMs;

    BenchSite site(flushing, std::max(120, stationCount + 20));
    // The month's partition is there, as it is after a month's first test.
    site.Admin("SELECT qervo.ensure_month(to_timestamp(" + std::to_string(kBenchYearStart) + "))");
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 0; i < stationCount; ++i) {
        auto station = std::make_unique<Station>();
        char name[16];
        std::snprintf(name, sizeof name, "gate%02d", i + 1);
        station->name = name;
        station->shipper =
            std::make_unique<CentralShipper>(site.AddStationRole(name), station->folder.folder());
        station->shipper->Start(station->folder.file());
        stations.push_back(std::move(station));
    }
    const auto allUpToDate = [&] {
        return std::all_of(stations.begin(), stations.end(), [](const auto& station) {
            return station->shipper->state().kind == CentralState::Kind::UpToDate;
        });
    };
    if (!RunEventsUntil(allUpToDate, 180)) {
        BenchSite::Die("the stations did not all reach the database");
    }

    ArrivalWatcher watcher(site.server().Connection());
    std::map<std::string, Stored> stored;
    for (int i = 0; i < stationCount; ++i) {
        Station& station = *stations[static_cast<std::size_t>(i)];
        station.storing.setTimerType(Qt::PreciseTimer);
        QObject::connect(&station.storing, &QTimer::timeout, [&station, &stored, testsEach] {
            const int n = station.stored++;
            Stored& times = stored[TestKey(station.name, n)];
            times.began = WallNow();
            station.folder.file().Append(BenchTest(n), false);
            times.handedOver = WallNow();
            if (station.stored == testsEach) {
                station.storing.stop();
            }
        });
        // The stations' tests spread evenly over the interval.
        QTimer::singleShot(intervalMs * i / stationCount, Qt::PreciseTimer, &station.storing,
                           [&station, intervalMs] { station.storing.start(intervalMs); });
    }
    const int total = stationCount * testsEach;
    std::printf("%d stations, a test every %d ms each for %d s: %d tests, server flushing %s\n",
                stationCount, intervalMs, seconds, total,
                flushing == ServerFlushing::On ? "on" : "off");
    std::fflush(stdout);
    if (!RunEventsUntil([&] { return watcher.seen() >= total; }, seconds + 120)) {
        BenchSite::Die("the database has " + std::to_string(watcher.seen()) + " of " +
                       std::to_string(total) + " tests");
    }

    const std::map<std::string, Arrival> arrivals = watcher.arrivals();
    std::vector<double> toVisible;
    std::vector<double> toReceived;
    std::vector<double> handedToVisible;
    for (const auto& [key, at] : stored) {
        const auto arrival = arrivals.find(key);
        if (arrival == arrivals.end()) {
            BenchSite::Die("the watcher never saw " + key);
        }
        toVisible.push_back(arrival->second.visible - at.began);
        toReceived.push_back(arrival->second.received - at.began);
        handedToVisible.push_back(arrival->second.visible - at.handedOver);
    }
    Report("storing began -> row visible", toVisible);
    Report("storing began -> transaction began (received_at)", toReceived);
    Report("record durable, handed over -> row visible", handedToVisible);
    return 0;
}
