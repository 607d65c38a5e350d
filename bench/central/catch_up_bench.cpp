// One station catching up a year of 100,000 tests into an empty database,
// against COPY of the same rows into the same table through libpq, in one
// run:
//   central_catch_up_bench [--no-flush] [rounds]
// Each round empties the table, lets the station ship its whole data file
// (from Start until the station reports the database up to date), empties the
// table again and copies the same rows in one COPY ... FROM STDIN. The month
// partitions are made before the first round, so both find them. The server
// flushes every commit as a site's does (--no-flush: as the tests run it).
#include <libpq-fe.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/central/shipping_site.h"
#include "bench/support/measures.h"
#include "qervo/central/central_shipper.h"
#include "qervo/central/shipped_tests.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTests = 100'000;
// A year of tests, one every 315 s: twelve monthly partitions.
constexpr long long kSpacing = 315;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time the station takes from Start until it reports every test stored.
double CatchUpSeconds(const CentralSettings& settings, BenchStationFolder& station) {
    CentralShipper shipper(settings, station.folder());
    const auto start = Clock::now();
    shipper.Start(station.file());
    if (!RunEventsUntil([&] { return shipper.state().kind == CentralState::Kind::UpToDate; },
                        600)) {
        BenchSite::Die("the catch-up did not end: " +
                       CentralStatusText(shipper.state()).toStdString());
    }
    return SecondsSince(start);
}

// A text field of COPY's text format, its backslashes, tabs and line ends escaped.
void AppendCopyText(std::string& line, const std::string& value) {
    for (const char c : value) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
        }
    }
    line += '\t';
}

std::string CopyNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string CopyTime(long long seconds) {
    const std::time_t at = seconds;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S+00", &utc);
    return text;
}

// The row COPY takes for `record`: the fields store_tests writes.
void AppendCopyRow(std::string& data, const std::string& station, const TestRecord& record) {
    AppendCopyText(data, station);
    AppendCopyText(data, CopyTime(record.testTime));
    AppendCopyText(data, SubjectIdText(record));
    AppendCopyText(data, SubjectNameText(record));
    AppendCopyText(data, std::to_string(record.mode));
    AppendCopyText(data, std::to_string(record.verdict));
    AppendCopyText(data, std::to_string(record.unitCode));
    AppendCopyText(data, CopyNumber(record.lowThreshold));
    AppendCopyText(data, CopyNumber(record.highThreshold));
    AppendCopyText(data, CopyNumber(record.value));
    AppendCopyText(data, record.photoFlag != 0 ? "t" : "f");
    data += "\\N\n";
}

// The time to turn the records into COPY rows and copy them in, committed.
double CopySeconds(const std::string& connection, const std::string& station,
                   const std::vector<TestRecord>& records) {
    PGconn* conn = PQconnectdb(connection.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        BenchSite::Die(std::string("COPY cannot connect: ") + PQerrorMessage(conn));
    }
    const auto start = Clock::now();
    PGresult* began = PQexec(conn,
                             "COPY qervo.test (station, test_time, subject_id, subject_name, mode,"
                             " verdict, unit_code, low_threshold, high_threshold, value,"
                             " photo_flag, photo) FROM STDIN");
    if (PQresultStatus(began) != PGRES_COPY_IN) {
        BenchSite::Die(std::string("COPY refused: ") + PQerrorMessage(conn));
    }
    PQclear(began);
    std::string chunk;
    for (const TestRecord& record : records) {
        AppendCopyRow(chunk, station, record);
        if (chunk.size() >= 64 * 1024) {
            PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size()));
            chunk.clear();
        }
    }
    PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size()));
    PQputCopyEnd(conn, nullptr);
    PGresult* ended = PQgetResult(conn);
    if (PQresultStatus(ended) != PGRES_COMMAND_OK) {
        BenchSite::Die(std::string("COPY failed: ") + PQerrorMessage(conn));
    }
    PQclear(ended);
    const double took = SecondsSince(start);
    while (PGresult* rest = PQgetResult(conn)) {
        PQclear(rest);
    }
    PQfinish(conn);
    return took;
}

void ExpectAllStored(BenchSite& site) {
    const long long stored = site.CountTests();
    if (stored != kTests) {
        BenchSite::Die("the database holds " + std::to_string(stored) + " tests, not " +
                       std::to_string(kTests));
    }
}

// An empty table with its partitions, and a checkpoint behind it, so that
// neither side pays for the other's writes.
void EmptyTable(BenchSite& site) {
    site.Admin("TRUNCATE qervo.test");
    site.Admin("CHECKPOINT");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerFlushing flushing = ServerFlushing::On;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-flush") == 0) {
            flushing = ServerFlushing::Off;
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    BenchSite site(flushing);
    const CentralSettings settings = site.AddStationRole("gate1");
    std::vector<TestRecord> records;
    records.reserve(kTests);
    for (int n = 0; n < kTests; ++n) {
        records.push_back(BenchTest(n, kSpacing));
    }
    BenchStationFolder station(records);
    site.Admin("SELECT qervo.ensure_month(to_timestamp(" + std::to_string(kBenchYearStart) +
               ") + m * interval '1 month') FROM generate_series(0, 11) AS m");

    std::printf("%d tests, one station, server flushing %s\n", kTests,
                flushing == ServerFlushing::On ? "on" : "off");
    std::vector<double> catchUps;
    std::vector<double> copies;
    for (int round = 0; round < rounds; ++round) {
        EmptyTable(site);
        catchUps.push_back(CatchUpSeconds(settings, station));
        ExpectAllStored(site);
        EmptyTable(site);
        copies.push_back(CopySeconds(site.server().Connection(), settings.station, records));
        ExpectAllStored(site);
        std::printf("round %d: catch-up %.2f s, COPY %.2f s, %.2fx\n", round + 1, catchUps.back(),
                    copies.back(), catchUps.back() / copies.back());
        std::fflush(stdout);
    }
    const double catchUp = Median(catchUps);
    const double copy = Median(copies);
    std::printf("median: catch-up %.2f s (%.0f tests/s), COPY %.2f s (%.0f rows/s), %.2fx\n",
                catchUp, kTests / catchUp, copy, kTests / copy, catchUp / copy);
    return 0;
}
