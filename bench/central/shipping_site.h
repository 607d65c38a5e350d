#pragma once
// What the shipping benchmarks share: a private PostgreSQL with the central
// schema, station folders with their data files, and the tests they store.
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "qervo/central/central_settings.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_file.h"
#include "site/central/central_schema.h"
#include "site/central/pg_session.h"
#include "tests/support/private_postgres.h"

inline constexpr long long kBenchYearStart = 1767225600;  // 2026-01-01 00:00:00 UTC

// Test `n` of a station: ID "S<n>", `spacing` seconds after the one before,
// Normal, no photo.
inline TestRecord BenchTest(int n, long long spacing = 1) {
    TestRecord record{};
    const unsigned number = static_cast<unsigned>(n) % 100'000'000u;  // eight digits fit the ID
    std::snprintf(record.id, sizeof record.id, "S%u", number);
    std::snprintf(record.name, sizeof record.name, "Subject %u", number);
    record.testTime = kBenchYearStart + spacing * n;
    record.mode = 1;
    record.unitCode = 3;
    record.lowThreshold = 0.07f;
    record.highThreshold = 0.15f;
    record.value = 0.001f * static_cast<float>(n % 400);
    return record;
}

// The private server with the schema applied, its admin session, and the
// station roles the benchmark adds. Fails loudly: a benchmark that cannot
// start its database has nothing to measure.
class BenchSite {
  public:
    // `maxConnections`: the server's connection limit (a connection a station).
    explicit BenchSite(ServerFlushing flushing, int maxConnections = 120)
        : server_(flushing, maxConnections) {
        // A fixed day of the data files' year: no year ends during a run.
        SetClockForTesting([] { return std::time_t{kBenchYearStart + 200 * 86400}; });
        if (!server_.skipReason().empty()) {
            Die("no private PostgreSQL: " + server_.skipReason());
        }
        admin_ = std::make_unique<PgSession>(server_.Connection());
        if (!admin_->connected()) {
            Die("cannot connect as the admin: " + admin_->error());
        }
        const SchemaOutcome migrated = Migrate(*admin_);
        if (!migrated.ok) {
            Die("cannot apply the migrations: " + migrated.error);
        }
        // The store function judges test times by the year's last day: the
        // catch-up's tests fill the whole year.
        const PgResult clock = admin_->Run(
            "CREATE OR REPLACE FUNCTION qervo.store_clock() RETURNS timestamptz LANGUAGE sql"
            " STABLE AS $$ SELECT to_timestamp(" +
            std::to_string(kBenchYearStart + 364 * 86400) + ") $$");
        if (!clock.ok) {
            Die("cannot set the store function's clock: " + clock.error);
        }
    }

    // Adds station `name` with a login role of its own; the settings it ships with.
    CentralSettings AddStationRole(const std::string& name) {
        const std::string role = "station_" + name;
        const SchemaOutcome added = AddStation(*admin_, name, role);
        if (!added.ok) {
            Die("cannot add station " + name + ": " + added.error);
        }
        CentralSettings settings;
        settings.configured = true;
        settings.connection = server_.Connection(role);
        settings.station = name;
        return settings;
    }

    // Runs `sql` as the admin, failing the benchmark on an error.
    PgResult Admin(const std::string& sql) {
        PgResult result = admin_->Run(sql);
        if (!result.ok) {
            Die(sql + ": " + result.error);
        }
        return result;
    }

    long long CountTests() {
        return std::stoll(Admin("SELECT count(*) FROM qervo.test").Text(0, 0));
    }

    PrivatePostgres& server() { return server_; }
    PgSession& admin() { return *admin_; }

    [[noreturn]] static void Die(const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    }

  private:
    PrivatePostgres server_;
    std::unique_ptr<PgSession> admin_;
};

// A station folder in the temporary folder with this year's data file of
// `records`, loaded; removed with everything in it afterwards.
class BenchStationFolder {
  public:
    explicit BenchStationFolder(std::span<const TestRecord> records) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "central-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            BenchSite::Die("no temporary folder for a station");
        }
        folder_ = ProgramFolder(pattern);
        std::filesystem::create_directory(folder_.Under("Data"));
        const std::string path = YearlyDataPath(folder_, 2026);
        file_ = std::make_unique<RecordFile>(folder_);
        if (!SaveRecordSet(path, records).ok() || !file_->Load(path).ok()) {
            BenchSite::Die("cannot make the data file " + path);
        }
    }
    ~BenchStationFolder() {
        file_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_.path(), ignored);
    }
    BenchStationFolder(const BenchStationFolder&) = delete;
    BenchStationFolder& operator=(const BenchStationFolder&) = delete;

    const ProgramFolder& folder() const { return folder_; }
    RecordFile& file() { return *file_; }

  private:
    ProgramFolder folder_{std::string()};
    std::unique_ptr<RecordFile> file_;
};

// Handles the events of this thread (the shippers' state reports) until
// `done()` holds or `seconds` have passed; done() at the end. A benchmark's
// wait between its measurements, never inside them.
template <typename Done>
bool RunEventsUntil(Done done, int seconds) {
    const QDeadlineTimer deadline(seconds * 1000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return done();
}
