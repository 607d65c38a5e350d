#include "site/results_page/results_query.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "qervo/store/record_texts.h"

namespace {

// The list's columns, in TestRow's order.
const char kRowColumns[] =
    "SELECT station, extract(epoch FROM test_time)::bigint, subject_id, subject_name, mode,"
    " verdict, unit_code, low_threshold, high_threshold, value, photo IS NOT NULL, arrival,"
    " to_char(test_time, 'YYYY-MM-DD'), to_char(test_time, 'HH24:MI:SS'), station_kind,"
    " coalesce(encode(card_serial, 'hex'), ''), coalesce(fast_level, -1) FROM qervo.test";

// The counts of ColourCounts over a group, as three columns.
const char kColourCountColumns[] =
    "count(*), count(*) FILTER (WHERE (mode = 1 AND value > low_threshold"
    " AND value <= high_threshold) OR (mode = 0 AND fast_level = 1)),"
    " count(*) FILTER (WHERE (mode = 1 AND value > high_threshold) OR (mode = 0 AND verdict = 1))";

// A WHERE clause of fixed fragments, each with its value as the next parameter.
class Conditions {
  public:
    // `fragment` holds "$?" where the parameter's number goes.
    void Add(const std::string& fragment, const std::string& value) {
        params_.push_back(PgParam::Text(value));
        const std::string number = "$" + std::to_string(params_.size());
        std::string text = fragment;
        text.replace(text.find("$?"), 2, number);
        AddFixed(text);
    }
    void AddFixed(const std::string& fragment) {
        sql_ += sql_.empty() ? " WHERE " : " AND ";
        sql_ += fragment;
    }
    // The next parameter's placeholder, for a value outside the WHERE clause.
    std::string Next(const std::string& value) {
        params_.push_back(PgParam::Text(value));
        return "$" + std::to_string(params_.size());
    }
    const std::string& sql() const { return sql_; }
    const std::vector<PgParam>& params() const { return params_; }

  private:
    std::string sql_;
    std::vector<PgParam> params_;
};

// Dates are the site's. Given `siteZone` (the session's own time zone), the
// period's ends are instants the planner computes itself, so it plans only
// the months the period covers; without it the session's time zone makes them
// instants, which is known only when the statement runs.
Conditions ConditionsOf(const PageFilter& filter, const std::string& siteZone = {}) {
    Conditions where;
    if (siteZone.empty()) {
        if (filter.fromDate) {
            where.Add("test_time >= $?::date::timestamptz", *filter.fromDate);
        }
        if (filter.toDate) {
            where.Add("test_time < ($?::date + 1)::timestamptz", *filter.toDate);
        }
    } else if (filter.fromDate || filter.toDate) {
        const std::string zone = where.Next(siteZone) + "::text";
        if (filter.fromDate) {
            where.Add("test_time >= timezone(" + zone + ", $?::date::timestamp)", *filter.fromDate);
        }
        if (filter.toDate) {
            where.Add("test_time < timezone(" + zone + ", ($?::date + 1)::timestamp)",
                      *filter.toDate);
        }
    }
    if (filter.station) {
        where.Add("station = $?", *filter.station);
    }
    if (filter.kind) {
        where.Add("station_kind = $?::smallint", std::to_string(static_cast<int>(*filter.kind)));
    }
    if (filter.subjectId) {
        where.Add("subject_id = $?", *filter.subjectId);
    }
    switch (filter.level) {
        case PageLevel::Any:
            break;
        case PageLevel::Normal:
            where.AddFixed("mode = 1");
            break;
        case PageLevel::NormalRange:
            where.AddFixed("mode = 1");
            if (filter.low) {
                where.Add("value >= $?::real", FloatText(*filter.low));
            }
            if (filter.high) {
                where.Add("value <= $?::real", FloatText(*filter.high));
            }
            break;
        case PageLevel::Fast:
            where.AddFixed("mode = 0");
            break;
        case PageLevel::FastVerdict:
            where.AddFixed("mode = 0");
            where.Add("verdict = $?::smallint", std::to_string(filter.verdict));
            break;
    }
    return where;
}

TestRow RowOf(const PgResult& result, std::size_t row) {
    auto number = [&](std::size_t column) { return std::atoll(result.Text(row, column).c_str()); };
    auto real = [&](std::size_t column) {
        return std::strtof(result.Text(row, column).c_str(), nullptr);
    };
    TestRow test;
    test.station = result.Text(row, 0);
    test.testTime = number(1);
    test.subjectId = result.Text(row, 2);
    test.subjectName = result.Text(row, 3);
    test.mode = static_cast<int>(number(4));
    test.verdict = static_cast<int>(number(5));
    test.unitCode = static_cast<int>(number(6));
    test.lowThreshold = real(7);
    test.highThreshold = real(8);
    test.value = real(9);
    test.hasPhoto = result.Text(row, 10) == "t";
    test.arrival = number(11);
    test.date = result.Text(row, 12);
    test.time = result.Text(row, 13);
    test.kind = number(14) == 1 ? StationKind::Breath : StationKind::Qervo;
    test.cardSerial = result.Text(row, 15);
    test.fastLevel = static_cast<int>(number(16));
    return test;
}

RowsOutcome Rows(const PgResult& result) {
    RowsOutcome outcome;
    outcome.ok = result.ok;
    outcome.error = result.error;
    outcome.rows.reserve(result.rows.size());
    for (std::size_t row = 0; row < result.rows.size(); ++row) {
        outcome.rows.push_back(RowOf(result, row));
    }
    return outcome;
}

// bytea's text form: "\x" and two hexadecimal digits a byte.
std::optional<std::string> BytesOfByteaText(const std::string& text) {
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) {
        return std::nullopt;
    }
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string bytes;
    bytes.resize((text.size() - 2) / 2);
    for (std::size_t at = 2, out = 0; at < text.size(); at += 2, ++out) {
        bytes[out] = static_cast<char>((nibble(text[at]) << 4) | nibble(text[at + 1]));
    }
    return bytes;
}

ColourCounts CountsAt(const PgResult& result, std::size_t row, std::size_t first) {
    return {std::atoll(result.Text(row, first).c_str()),
            std::atoll(result.Text(row, first + 1).c_str()),
            std::atoll(result.Text(row, first + 2).c_str())};
}

// The LIMIT of a statement: one of a few fixed numbers, the smallest that
// holds `wanted` rows (the rows past `wanted` are dropped), so that a
// statement's text stays one of a few and its plan need not guess a limit.
constexpr int kFetchLimits[] = {1, 50, 200, 2000};

int FetchLimit(int wanted) {
    for (const int fixed : kFetchLimits) {
        if (wanted <= fixed) {
            return fixed;
        }
    }
    return kFetchLimits[std::size(kFetchLimits) - 1];
}

// Whether a filter's statement may be planned once for every value it is
// run with: none of its values decides how selective it is in a way a plan
// made without them could guess wrong. A period, a station or a value range
// is planned with its values at every run: a plan made before would have to
// guess how many tests they hold, and for a station with few tests in a
// month it would read the month's whole index.
bool PlannedOnce(const PageFilter& filter) {
    return !filter.fromDate && !filter.toDate && !filter.station && !filter.kind && !filter.low &&
           !filter.high;
}

// Up to `limit` rows of `sql` (ordered, without its LIMIT). Statements that
// may be planned once are prepared on the connection: planning one over two
// years of month partitions takes several times as long as running it.
RowsOutcome RunRows(PgSession& session, const PageFilter& filter, const std::string& sql,
                    const std::vector<PgParam>& params, int limit) {
    const std::string statement = sql + " LIMIT " + std::to_string(FetchLimit(limit));
    RowsOutcome rows = Rows(PlannedOnce(filter) ? session.RunPrepared(statement, params)
                                                : session.Run(statement, params));
    if (rows.rows.size() > static_cast<std::size_t>(limit)) {
        rows.rows.resize(static_cast<std::size_t>(limit));
    }
    return rows;
}

StationKind StationKindOf(const std::string& text) {
    return text == "1" ? StationKind::Breath : StationKind::Qervo;
}

}  // namespace

bool Identified(const TestRow& row) {
    return row.subjectId != kUnidentifiedSubjectId;
}

ResultColour ColourOf(const TestRow& row) {
    if (row.mode == 0 && row.kind == StationKind::Breath) {
        // A level "Hi" is also kept as the verdict FAIL.
        return row.verdict == 1 || row.fastLevel == 2 ? ResultColour::OverHigh
               : row.fastLevel == 1                   ? ResultColour::OverLow
                                                      : ResultColour::None;
    }
    if (row.mode == 0) {
        return row.verdict == 1 ? ResultColour::OverHigh : ResultColour::None;
    }
    if (row.value > row.highThreshold) {
        return ResultColour::OverHigh;
    }
    return row.value > row.lowThreshold ? ResultColour::OverLow : ResultColour::None;
}

std::string KindUnitName(StationKind kind, int unitCode) {
    static const char* const kBreathUnits[] = {"%BAC", "mg/l", "g/l"};
    if (kind == StationKind::Qervo) {
        return UnitName(unitCode);
    }
    return unitCode >= 0 && unitCode < static_cast<int>(std::size(kBreathUnits))
               ? kBreathUnits[unitCode]
               : "";
}

std::string KindText(StationKind kind) {
    return kind == StationKind::Breath ? "Breath" : "QERVO";
}

std::string FastLevelText(const TestRow& row) {
    static const char* const kLevels[] = {"0", "Low", "Hi"};
    if (row.kind != StationKind::Breath || row.mode != 0 || row.fastLevel < 0 ||
        row.fastLevel >= static_cast<int>(std::size(kLevels))) {
        return {};
    }
    return kLevels[row.fastLevel];
}

std::string ResultText(const TestRow& row) {
    if (row.mode == 0 && row.kind == StationKind::Breath) {
        return FastLevelText(row);
    }
    if (row.mode == 0) {
        return VerdictText(row.verdict);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %s", static_cast<double>(row.value),
                  KindUnitName(row.kind, row.unitCode).c_str());
    return text;
}

std::string ValueText(const TestRow& row) {
    if (row.mode == 0) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(row.value));
    return text;
}

std::string ModeText(const TestRow& row) {
    return ModeName(row.mode);
}

RowsOutcome QueryPage(PgSession& session, const PageFilter& filter,
                      const std::optional<PageCursor>& after, int limit,
                      const std::string& siteZone) {
    Conditions where = ConditionsOf(filter, siteZone);
    if (after) {
        const std::string time = where.Next(std::to_string(after->testTime));
        const std::string station = where.Next(after->station);
        const std::string id = where.Next(after->subjectId);
        where.AddFixed("(test_time, station, subject_id) < (to_timestamp(" + time + "), " +
                       station + ", " + id + ")");
    }
    return RunRows(session, filter,
                   std::string(kRowColumns) + where.sql() +
                       " ORDER BY test_time DESC, station DESC, subject_id DESC",
                   where.params(), limit);
}

RowsOutcome QueryArrivedSince(PgSession& session, const PageFilter& filter, long long since,
                              int limit, const std::string& siteZone) {
    Conditions where = ConditionsOf(filter, siteZone);
    where.Add("arrival > $?::bigint", std::to_string(since));
    return RunRows(session, filter,
                   std::string(kRowColumns) + where.sql() + " ORDER BY arrival DESC",
                   where.params(), limit);
}

std::optional<long long> NewestArrival(PgSession& session) {
    const PgResult newest =
        session.RunPrepared("SELECT coalesce(max(arrival), 0) FROM qervo.test", {});
    if (!newest.ok) {
        return std::nullopt;
    }
    return std::atoll(newest.Text(0, 0).c_str());
}

DaysOutcome QueryDayCounts(PgSession& session, const PageFilter& filter) {
    const Conditions where = ConditionsOf(filter);
    const PgResult counted =
        session.Run("SELECT to_char(date_trunc('day', test_time), 'YYYY-MM-DD') AS day, " +
                        std::string(kColourCountColumns) + " FROM qervo.test" + where.sql() +
                        " GROUP BY day ORDER BY day",
                    where.params());
    DaysOutcome outcome;
    outcome.ok = counted.ok;
    outcome.error = counted.error;
    for (std::size_t row = 0; row < counted.rows.size(); ++row) {
        outcome.days.push_back({counted.Text(row, 0), CountsAt(counted, row, 1)});
    }
    return outcome;
}

SummaryOutcome QuerySummary(PgSession& session, const PageFilter& filter) {
    const Conditions where = ConditionsOf(filter);
    // The newest Normal test's thresholds and unit: what the station had in force.
    const PgResult stations = session.Run(
        "SELECT station, " + std::string(kColourCountColumns) +
            ", (array_agg(low_threshold ORDER BY test_time DESC) FILTER (WHERE mode = 1))[1],"
            " (array_agg(high_threshold ORDER BY test_time DESC) FILTER (WHERE mode = 1))[1],"
            " (array_agg(unit_code ORDER BY test_time DESC) FILTER (WHERE mode = 1))[1],"
            " count(DISTINCT (low_threshold, high_threshold)) FILTER (WHERE mode = 1),"
            " (array_agg(station_kind ORDER BY test_time DESC))[1]"
            " FROM qervo.test" +
            where.sql() + " GROUP BY station ORDER BY station",
        where.params());
    SummaryOutcome outcome;
    if (!stations.ok) {
        outcome.error = stations.error;
        return outcome;
    }
    for (std::size_t row = 0; row < stations.rows.size(); ++row) {
        StationCount count{stations.Text(row, 0), CountsAt(stations, row, 1), {}, {}, {}, 0};
        if (!stations.Text(row, 4).empty()) {
            count.lowThreshold = std::strtof(stations.Text(row, 4).c_str(), nullptr);
            count.highThreshold = std::strtof(stations.Text(row, 5).c_str(), nullptr);
            count.unit = KindUnitName(StationKindOf(stations.Text(row, 8)),
                                      std::atoi(stations.Text(row, 6).c_str()));
        }
        count.thresholdPairs = std::atoll(stations.Text(row, 7).c_str());
        outcome.stations.push_back(std::move(count));
    }
    const PgResult months =
        session.Run("SELECT to_char(date_trunc('month', test_time), 'YYYY-MM') AS month, " +
                        std::string(kColourCountColumns) + " FROM qervo.test" + where.sql() +
                        " GROUP BY month ORDER BY month DESC",
                    where.params());
    if (!months.ok) {
        outcome.error = months.error;
        return outcome;
    }
    for (std::size_t row = 0; row < months.rows.size(); ++row) {
        outcome.months.push_back({months.Text(row, 0), CountsAt(months, row, 1)});
    }
    outcome.ok = true;
    return outcome;
}

PhotoOutcome QueryPhoto(PgSession& session, const std::string& station, long long testTime,
                        const std::string& subjectId) {
    const PgResult found = session.Run(
        "SELECT photo FROM qervo.test"
        " WHERE station = $1 AND test_time = to_timestamp($2::bigint) AND subject_id = $3"
        " AND photo IS NOT NULL",
        {PgParam::Text(station), PgParam::Text(std::to_string(testTime)),
         PgParam::Text(subjectId)});
    PhotoOutcome outcome;
    outcome.ok = found.ok;
    outcome.error = found.error;
    if (found.ok && !found.rows.empty()) {
        outcome.jpeg = BytesOfByteaText(found.Text(0, 0));
    }
    return outcome;
}

std::vector<std::string> QueryStations(PgSession& session) {
    const PgResult found = session.Run("SELECT name FROM qervo.station ORDER BY name");
    std::vector<std::string> names;
    for (std::size_t row = 0; row < found.rows.size(); ++row) {
        names.push_back(found.Text(row, 0));
    }
    return names;
}
