#pragma once
// The page's reads of the central database: a page of the filtered list
// (newest first, continued by key, never by offset), the tests that arrived
// since the page last looked, the tests and positives of each day, one test's
// photo, and the stations. Every user value travels as a parameter; the
// statements are built from fixed fragments only.
#include <optional>
#include <string>
#include <vector>

#include "site/central/pg_session.h"
#include "site/results_page/page_filter.h"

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
    std::string date;  // "YYYY-MM-DD" in the site's time zone
    std::string time;  // "HH:MM:SS"
    StationKind kind = StationKind::Qervo;
    std::string cardSerial;  // Breath: the card's 4 bytes in hexadecimal; "" when none
    int fastLevel = -1;      // Breath, Fast: 0 "0", 1 "Low", 2 "Hi"; -1 otherwise
};

// Whether the test was of an identified person (not of the default subject).
bool Identified(const TestRow& row);

// How the station colours a result: over the high threshold (or a FAIL, or a
// Breath Fast level "Hi"), over the low one (or a Breath Fast level "Low"), or
// neither.
enum class ResultColour { None, OverLow, OverHigh };
ResultColour ColourOf(const TestRow& row);

// The result as the station's lists show it: ">0.30" / "0.00" (a Breath Fast
// test: "0" / "Low" / "Hi"), or "%.3f <unit>" with the unit of the test's kind.
std::string ResultText(const TestRow& row);
// A Normal test's value alone, as a plain number ("0.052"); empty for a Fast test.
std::string ValueText(const TestRow& row);
// "Fast" / "Normal".
std::string ModeText(const TestRow& row);
// The name of the unit of a test of `kind` ("" for a code it does not have).
std::string KindUnitName(StationKind kind, int unitCode);
// "QERVO" / "Breath".
std::string KindText(StationKind kind);
// A Breath Fast level's text ("0", "Low", "Hi"); "" for a QERVO test or a Normal one.
std::string FastLevelText(const TestRow& row);

struct RowsOutcome {
    bool ok = false;
    std::string error;
    std::vector<TestRow> rows;
};

// Up to `limit` tests passing `filter` (at most 2000), newest first, after
// `after` when given. `siteZone`, when given, is the session's time zone: the
// statement is then planned for the months of the filter's period alone.
RowsOutcome QueryPage(PgSession& session, const PageFilter& filter,
                      const std::optional<PageCursor>& after, int limit,
                      const std::string& siteZone = {});

// Tests passing `filter` whose arrival is above `since`, newest arrival first
// (up to `limit`, at most 2000); `siteZone` as for QueryPage.
RowsOutcome QueryArrivedSince(PgSession& session, const PageFilter& filter, long long since,
                              int limit, const std::string& siteZone = {});

// The newest arrival number in the database (0 when empty); nullopt on error.
std::optional<long long> NewestArrival(PgSession& session);

// Tests and how many of them the station coloured (ColourOf): over the low
// threshold only, and over the high one (or a FAIL).
struct ColourCounts {
    long long tests = 0;
    long long overLow = 0;
    long long overHigh = 0;
};

struct DayCount {
    std::string day;  // YYYY-MM-DD
    ColourCounts counts;
};
struct DaysOutcome {
    bool ok = false;
    std::string error;
    std::vector<DayCount> days;
};
// Tests and positives of each day passing `filter` (days without tests left out).
DaysOutcome QueryDayCounts(PgSession& session, const PageFilter& filter);

// The counts of the tests passing a filter for each station (with the
// thresholds and unit of its newest Normal test, and how many different
// threshold pairs its Normal tests had) and for each month of the site.
struct StationCount {
    std::string station;
    ColourCounts counts;
    std::optional<float> lowThreshold;  // none without a Normal test
    std::optional<float> highThreshold;
    std::string unit;
    long long thresholdPairs = 0;
};
struct PeriodCount {
    std::string month;  // YYYY-MM
    ColourCounts counts;
};
struct SummaryOutcome {
    bool ok = false;
    std::string error;
    std::vector<StationCount> stations;
    std::vector<PeriodCount> months;
};
SummaryOutcome QuerySummary(PgSession& session, const PageFilter& filter);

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
