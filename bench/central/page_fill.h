#pragma once
// The results page benchmarks' database: tests filled by generate_series
// (50 stations, two years up to 2026-12-01, 20,000 subjects with IDs
// E00000..E19999), in order of arrival, then analyzed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "site/central/pg_session.h"

inline constexpr int kPageStations = 50;
inline constexpr int kPageSubjects = 20000;

inline bool CheckFill(const PgResult& result, const char* what) {
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", what, result.error.c_str());
    }
    return result.ok;
}

// Two years of tests up to 2026-12-01, evenly spread, in order of arrival.
inline bool FillPageTests(PgSession& admin, long long tests) {
    if (!CheckFill(admin.Run("SELECT qervo.ensure_month(m) FROM generate_series("
                             "'2024-12-01'::timestamptz, '2026-12-01', interval '1 month') AS m"),
                   "the months")) {
        return false;
    }
    // The notifier's queue is no part of what the page reads: filled by
    // hand, the tests leave no row in it (the fill takes half the time).
    if (!CheckFill(admin.Run("ALTER TABLE qervo.test DISABLE TRIGGER USER"), "the triggers")) {
        return false;
    }
    const long long step = 2 * 365 * 86400LL * 1000000 / tests;  // microseconds between tests
    constexpr long long kBatch = 1000000;
    for (long long first = 1; first <= tests; first += kBatch) {
        const long long last = std::min(tests, first + kBatch - 1);
        const std::string sql =
            "INSERT INTO qervo.test (station, test_time, subject_id, subject_name, mode, verdict,"
            " unit_code, low_threshold, high_threshold, value, photo_flag)"
            " SELECT 'Gate ' || (n % " +
            std::to_string(kPageStations) +
            " + 1),"
            " '2024-12-01 00:00:00+00'::timestamptz + make_interval(secs => n * " +
            std::to_string(step) +
            " / 1000000.0),"
            " 'E' || lpad(((n * 7919) % " +
            std::to_string(kPageSubjects) +
            ")::text, 5, '0'),"
            " 'Name ' || ((n * 7919) % " +
            std::to_string(kPageSubjects) +
            "),"
            " CASE WHEN n % 5 = 0 THEN 0 ELSE 1 END, CASE WHEN n % 97 = 0 THEN 1 ELSE 0 END, 3,"
            " 0.07, 0.15, ((n * 31) % 1000) / 4000.0, false"
            " FROM generate_series(" +
            std::to_string(first) + "::bigint, " + std::to_string(last) + "::bigint) AS n";
        const auto began = std::chrono::steady_clock::now();
        if (!CheckFill(admin.Run(sql), "the tests")) {
            return false;
        }
        std::printf(
            "  %lld tests stored (%.0f s for this million)\n", last,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        std::fflush(stdout);
    }
    return CheckFill(admin.Run("ALTER TABLE qervo.test ENABLE TRIGGER USER"), "the triggers") &&
           CheckFill(admin.Run("VACUUM ANALYZE qervo.test"), "analyze");
}
