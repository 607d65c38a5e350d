// notify_bench [stations] [positives a minute] [seconds] [--no-flush]: the
// qervo-notify program against a private PostgreSQL that flushes every commit,
// each station storing positives on its own connection at an even pace, and
// the webhook caught on loopback. Reports the time from each committed row to
// its webhook received (median, 99th percentile, max) and any not received.
// Defaults: 20 stations, 100 a minute, 60 s.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "site/central/central_schema.h"
#include "site/central/pg_session.h"
#include "tests/site/notify/notify_catchers.h"
#include "tests/support/private_postgres.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts a private PostgreSQL, a webhook catcher and the notifier program, then lets one thread
// per station store tests on a fixed schedule. Each thread notes when its store call returned,
// under a station and time key in a map shared under a mutex. Once the threads are joined, main
// looks up each caught hook by the same key and reports the time differences. This works only
// while IsoTime writes times exactly as the webhook's body does and no station uses a test time
// twice.
double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: for five values a share of 0.5 gives ceil(2.5) = 3, the
    // third smallest, at index 2. A share of 0 is held at index 0, as the unsigned subtraction
    // would wrap; a share of 1 gives the largest.
    const auto index =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, index == 0 ? 0 : index - 1)];
}

// "station|time" as the webhook's body names them.
std::string KeyOf(const std::string& station, const std::string& isoTime) {
    return station + "|" + isoTime;
}

// In UTC, so second 0 becomes 1970-01-01T00:00:00Z. gmtime_r fills a local struct, which matters
// because the station threads call this at the same time.
std::string IsoTime(long long seconds) {
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A plain text search, not a JSON parser: it finds the quoted name, colon and opening quote
// written without spaces, and returns what follows up to the next quote. A missing field gives an
// empty string, so the hook ends up as unmatched.
std::string Field(const std::string& body, const std::string& name) {
    const std::string start = "\"" + name + "\":\"";
    const std::size_t at = body.find(start);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + start.size();
    return body.substr(from, body.find('"', from) - from);
}

}  // namespace

int main(int argc, char** argv) {
    ServerFlushing flushing = ServerFlushing::On;
    std::vector<int> numbers;
    // The flag may stand anywhere; the other arguments count by their order among themselves.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-flush") == 0) {
            flushing = ServerFlushing::Off;
        } else {
            numbers.push_back(std::atoi(argv[i]));
        }
    }
    const int stationCount = numbers.size() > 0 ? numbers[0] : 20;
    const int perMinute = numbers.size() > 1 ? numbers[1] : 100;
    const int seconds = numbers.size() > 2 ? numbers[2] : 60;

    PrivatePostgres server(flushing);
    if (!server.skipReason().empty()) {
        std::fprintf(stderr, "no private PostgreSQL: %s\n", server.skipReason().c_str());
        return 1;
    }
    PgSession admin(server.Connection());
    if (!Migrate(admin).ok) {
        std::fprintf(stderr, "cannot migrate\n");
        return 1;
    }
    // The notifier logs in under this role and has the rights of qervo_notify, not those of the
    // admin session.
    admin.Run("CREATE ROLE notifier LOGIN IN ROLE qervo_notify");
    std::vector<std::string> stations;
    for (int i = 0; i < stationCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "gate%02d", i + 1);
        stations.push_back(name);
        AddStation(admin, name, "qervo_admin");
    }
    admin.Run("SELECT qervo.ensure_month(now())");

    // Made before the settings, which need its address, and before the notifier, so that it is
    // destroyed after it.
    HookCatcher hooks;
    char folder[] = "/tmp/notify_bench_XXXXXX";
    if (!::mkdtemp(folder)) {
        return 1;
    }
    // Readable by its owner only, since it holds the connection string and the webhook secret.
    const std::string settings = std::string(folder) + "/notify.conf";
    WriteFile(settings,
              "connection = " + server.Connection("notifier") + "\nwebhook = " + hooks.url() +
                  "\nwebhook_secret = bench\n",
              0600);
    RunningNotifier notifier(NOTIFY_PROGRAM, settings);

    // Station i stores every stationCount * 60 / perMinute seconds, the
    // stations spread evenly over that period.
    const double periodSeconds = 60.0 * stationCount / perMinute;
    // Test n of a station is stamped baseTime + n, whatever the real pace, so its times never
    // repeat. Starting an hour back keeps the first 3,600 of them in the past. Different stations
    // share the same times, which is why the key includes the station.
    const long long baseTime = std::time(nullptr) - 3600;
    std::mutex mutex;
    std::map<std::string, Clock::time_point> committed;
    std::atomic<int> failures{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> storing;
    for (int i = 0; i < stationCount; ++i) {
        storing.emplace_back([&, i] {
            PgSession session(server.Connection());
            for (int n = 0;; ++n) {
                // With the defaults the period is 60 * 20 / 100 = 12 s, so station index 3 stores
                // its test n = 2 at 12 * 2.15 = 25.8 s.
                const auto due =
                    start +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        periodSeconds * (n + static_cast<double>(i) / stationCount)));
                // A test due exactly at the end is still stored. With the defaults, station 0
                // stores six (0 to 60 s) and the other 19 five each, 101 in all.
                if (due - start > std::chrono::seconds(seconds)) {
                    return;
                }
                // Waits for an absolute time, so a slow store does not push back the later ones; a
                // time already past returns at once.
                std::this_thread::sleep_until(due);
                const long long testTime = baseTime + n;
                const PgResult stored = session.Run(
                    "SELECT qervo.store_test($1, $2, 'B1', 'Bench', 1::smallint, 0::smallint,"
                    " 3::smallint, 0.07, 0.15, 0.20, false, NULL)",
                    {PgParam::Text(stations[i]), PgParam::Text(std::to_string(testTime))});
                // Taken before the lock, so waiting for the mutex does not enter the latency.
                const Clock::time_point at = Clock::now();
                if (!stored.ok) {
                    // A refused test gets no entry in the map, so no webhook is expected for it.
                    ++failures;
                    continue;
                }
                std::lock_guard lock(mutex);
                committed[KeyOf(stations[i], IsoTime(testTime))] = at;
            }
        });
    }
    for (std::thread& thread : storing) {
        thread.join();
    }
    // Read without the lock, as the threads that write the map have been joined.
    const std::size_t sent = committed.size();
    // Ends as soon as as many hooks as stored rows have come, or when WaitUntil gives up, so a
    // lost webhook cannot hold the run forever.
    WaitUntil([&] { return hooks.hooks().size() >= sent; }, 30);

    std::vector<double> latencies;
    std::size_t unmatched = 0;
    for (const CaughtHook& hook : hooks.hooks()) {
        const auto found =
            committed.find(KeyOf(Field(hook.body, "station"), Field(hook.body, "time")));
        if (found == committed.end()) {
            ++unmatched;
            continue;
        }
        latencies.push_back(std::chrono::duration<double>(hook.at - found->second).count());
    }
    // The received figure counts only hooks that matched a stored row.
    std::printf(
        "%d stations, %d positives a minute, %d s, server %s: %zu stored (%d refused),"
        " %zu webhooks received (%zu unmatched)\n",
        stationCount, perMinute, seconds,
        flushing == ServerFlushing::On ? "flushing" : "not flushing", sent, failures.load(),
        latencies.size(), unmatched);
    // std::min keeps the unsigned subtraction from wrapping if more hooks match than rows were
    // stored: 100 stored and 98 matched give 2 lost, 101 matched give 0.
    std::printf("committed to received: median %.1f ms, p99 %.1f ms, max %.1f ms, lost %zu\n",
                1000 * Percentile(latencies, 0.5), 1000 * Percentile(latencies, 0.99),
                1000 * Percentile(latencies, 1.0), sent - std::min(sent, latencies.size()));
    ::unlink(settings.c_str());
    ::rmdir(folder);
    return 0;
}
