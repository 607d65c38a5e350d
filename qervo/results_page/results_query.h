#pragma once
// The page's reads of the central database: a page of the filtered list
// (newest first, continued by key, never by offset), the tests that arrived
// since the page last looked, the tests and positives of each day, one test's
// photo, and the stations. Every user value travels as a parameter; the
// statements are built from fixed fragments only.
#include <optional>
#include <string>
#include <vector>

#include "qervo/central/pg_session.h"
#include "qervo/results_page/page_filter.h"

// One test as the list shows it.
struct TestRow {
    std::string station;
    long long testTime = 0;  // seconds since 1970
    std::string subjectId;
    std::string subjectName;
    int mode = 0;     // 0 Fast, 1 Normal
    int verdict = 0;  // Fast: 0 PASS, 1 FAIL
    int unitCode = 0;
    float lowThreshold = 0.0f;
    float highThreshold = 0.0f;
    float value = 0.0f;
    bool hasPhoto = false;
    long long arrival = 0;
    std::string date;  // "YY/MM/DD" in the site's time zone
    std::string time;  // "HH:MM:SS"
};

// How the station colours a result: over the high threshold (or a FAIL), over
// the low one, or neither.
enum class ResultColour { None, OverLow, OverHigh };
ResultColour ColourOf(const TestRow& row);

// The result as the station's lists show it: ">0.30" / "0.00", or "%.3f <unit>".
std::string ResultText(const TestRow& row);
// "Fast" / "Normal".
std::string ModeText(const TestRow& row);

struct RowsOutcome {
    bool ok = false;
    std::string error;
    std::vector<TestRow> rows;
};

// Up to `limit` tests passing `filter`, newest first, after `after` when given.
RowsOutcome QueryPage(PgSession& session, const PageFilter& filter,
                      const std::optional<PageCursor>& after, int limit);

// Tests passing `filter` whose arrival is above `since`, newest arrival first.
RowsOutcome QueryArrivedSince(PgSession& session, const PageFilter& filter, long long since,
                              int limit);

// The newest arrival number in the database (0 when empty); nullopt on error.
std::optional<long long> NewestArrival(PgSession& session);

struct DayCount {
    std::string day;  // YYYY-MM-DD
    long long tests = 0;
    long long positives = 0;  // over the low threshold, or a FAIL
};
struct DaysOutcome {
    bool ok = false;
    std::string error;
    std::vector<DayCount> days;
};
// Tests and positives of each day passing `filter` (days without tests left out).
DaysOutcome QueryDayCounts(PgSession& session, const PageFilter& filter);

// The stored JPEG of one test; nullopt when there is no such test or photo.
struct PhotoOutcome {
    bool ok = false;
    std::string error;
    std::optional<std::string> jpeg;
};
PhotoOutcome QueryPhoto(PgSession& session, const std::string& station, long long testTime,
                        const std::string& subjectId);

// The stations' names, in order.
std::vector<std::string> QueryStations(PgSession& session);
