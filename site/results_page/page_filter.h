#pragma once
// The page's filter, as the result dialog offers it: period (local dates of
// the site, both ends included), station, subject ID, and the level: every
// Normal test, Normal tests within a value range, every Fast test, Fast tests
// of one verdict. Read from the request's parameters; refused with the reason
// when a value is not of its form.
#include <functional>
#include <optional>
#include <string>

enum class PageLevel { Any, Normal, NormalRange, Fast, FastVerdict };

// The kind of station a test came from (the database's station_kind).
enum class StationKind { Qervo = 0, Breath = 1 };

struct PageFilter {
    std::optional<std::string> fromDate;  // YYYY-MM-DD
    std::optional<std::string> toDate;    // YYYY-MM-DD
    std::optional<std::string> station;
    std::optional<StationKind> kind;  // none: both kinds
    std::optional<std::string> subjectId;
    PageLevel level = PageLevel::Any;
    // NormalRange, the ends given included; one end may be open.
    std::optional<float> low;
    std::optional<float> high;
    int verdict = 0;  // FastVerdict: 0 PASS ("0.00"), 1 FAIL (">0.30")
};

// Where a page of the list continues: after the row with this key, in the
// list's order (newest test time first, then station, then ID, descending).
struct PageCursor {
    long long testTime = 0;
    std::string station;
    std::string subjectId;
};

struct FilterReading {
    bool ok = false;
    PageFilter filter;
    std::optional<PageCursor> after;
    std::string error;
};

// A request parameter by name; none when the request does not have it (an
// empty value counts as not given).
using ParamLookup = std::function<std::optional<std::string>(const std::string&)>;

// Reads from, to, station, kind (qervo, breath), id, level (normal, range, fast, verdict), low,
// high, verdict, and the cursor after_time, after_station, after_id.
FilterReading ReadPageFilter(const ParamLookup& param);

// The shortest text that reads back as `value` ("0.05").
std::string FloatText(float value);

// The filter as a JSON object text, for the access log.
std::string FilterJson(const PageFilter& filter);
