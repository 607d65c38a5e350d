// The results page's first 50 rows over 10,000,000 tests: a private
// PostgreSQL filled by generate_series (50 stations, two years, 20,000
// subjects), then the page's own query code (QueryPage, as the list route
// runs it, with the newest arrival first) timed 50 times for each filter.
//   page_bench [tests]      (default 10000000; the filling takes minutes)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/central/page_fill.h"
#include "bench/support/measures.h"
#include "site/central/central_schema.h"
#include "site/results_page/results_query.h"
#include "tests/support/private_postgres.h"

namespace {

constexpr int kRuns = 50;

struct PageTimes {
    double route = -1;  // the newest arrival, then the page: what the list route reads
    double page = -1;   // the page's query alone
    std::size_t rows = 0;
};

double Since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
        .count();
}

// The median milliseconds of the list route's reads for `filter`.
PageTimes MedianPage(PgSession& session, const PageFilter& filter) {
    std::vector<double> routes;
    std::vector<double> pages;
    PageTimes times;
    for (int run = 0; run < kRuns + 3; ++run) {
        const auto began = std::chrono::steady_clock::now();
        NewestArrival(session);
        const auto pageBegan = std::chrono::steady_clock::now();
        const RowsOutcome page = QueryPage(session, filter, std::nullopt, 50, "UTC");
        const double pageMs = Since(pageBegan);
        const double routeMs = Since(began);
        if (!page.ok) {
            std::fprintf(stderr, "page_bench: %s\n", page.error.c_str());
            return times;
        }
        times.rows = page.rows.size();
        if (run >= 3) {  // the first runs warm the caches
            routes.push_back(routeMs);
            pages.push_back(pageMs);
        }
    }
    times.route = Median(routes);
    times.page = Median(pages);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const long long tests = argc > 1 ? std::atoll(argv[1]) : 10000000;
    PrivatePostgres server;
    if (!server.skipReason().empty()) {
        std::fprintf(stderr, "page_bench: no private PostgreSQL: %s\n",
                     server.skipReason().c_str());
        return 1;
    }
    PgSession admin(server.Connection());
    if (!Migrate(admin).ok) {
        std::fprintf(stderr, "page_bench: the migrations failed\n");
        return 1;
    }
    std::printf("filling %lld tests...\n", tests);
    const auto began = std::chrono::steady_clock::now();
    if (!FillPageTests(admin, tests)) {
        return 1;
    }
    std::printf("filled in %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    admin.Run("SELECT set_config('TimeZone', 'UTC', false)");

    struct Case {
        const char* what;
        PageFilter filter;
    };
    PageFilter stationPeriod;
    stationPeriod.station = "Gate 17";
    stationPeriod.fromDate = "2025-06-01";
    stationPeriod.toDate = "2025-06-30";
    PageFilter subject;
    subject.subjectId = "E01234";
    PageFilter everything;
    const Case cases[] = {
        {"station + period (Gate 17, June 2025)", stationPeriod},
        {"ID (E01234)", subject},
        {"no filter", everything},
    };
    std::printf("first 50 rows, median of %d runs:\n", kRuns);
    for (const Case& test : cases) {
        const PageTimes times = MedianPage(admin, test.filter);
        std::printf("  %-40s %7.2f ms (the page's query alone %.2f ms; %zu rows)\n", test.what,
                    times.route, times.page, times.rows);
    }
    return 0;
}
