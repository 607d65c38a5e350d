/*
 * Turns stored tests into the JSON rows the page shows, with or without the readings. RowsJsonFor
 * first asks the database, in one query for the whole batch, which positives still await
 * confirmation, and then builds the rows from that set. The set and the rows meet through a shared
 * text key, so its two builders must stay alike.
 */
#include "site/results_page/row_views.h"
#include "site/results_page/json_text.h"

namespace {

// A text[] or bigint[] literal of `values`, each element quoted.
std::string ArrayLiteral(const std::vector<std::string>& values) {
    std::string literal = "{";
    for (std::size_t at = 0; at < values.size(); ++at) {
        literal += at > 0 ? ",\"" : "\"";
        for (const char c : values[at]) {
            // Inside quotes just these two characters need a backslash; commas, braces and the
            // word NULL are then plain text. The value a"b becomes {"a\"b"}, and no values give
            // {}.
            if (c == '"' || c == '\\') {
                literal += '\\';
            }
            literal += c;
        }
        literal += '"';
    }
    return literal + "}";
}

}  // namespace

std::string RowKey(const TestRow& row) {
    // The separator keeps the fields apart: without it station "1" with time 23 and station "12"
    // with time 3 would join to the same text.
    return row.station + '\x1f' + std::to_string(row.testTime) + '\x1f' + row.subjectId;
}

// None means the query failed, while an empty set means that nothing waits; callers must tell them
// apart.
std::optional<std::set<std::string>> AwaitingConfirmation(PgSession& session,
                                                          const std::vector<TestRow>& rows) {
    std::vector<std::string> stations;
    std::vector<std::string> times;
    std::vector<std::string> ids;
    for (const TestRow& row : rows) {
        if (ColourOf(row) != ResultColour::None) {  // only a positive waits
            // The three lists grow together, so one index means one test in all of them, as the
            // query's parallel arrays need.
            stations.push_back(row.station);
            times.push_back(std::to_string(row.testTime));
            ids.push_back(row.subjectId);
        }
    }
    std::set<std::string> awaiting;
    // Without a positive there is nothing to ask, and the query is spared.
    if (stations.empty()) {
        return awaiting;
    }
    const PgResult found = session.Run(
        "SELECT station, test_time, subject_id"
        " FROM qervo.page_awaiting_confirmation($1::text[], $2::bigint[], $3::text[])",
        {PgParam::Text(ArrayLiteral(stations)), PgParam::Text(ArrayLiteral(times)),
         PgParam::Text(ArrayLiteral(ids))});
    if (!found.ok) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < found.rows.size(); ++at) {
        // Must build the same key as RowKey: same order, same separator, and the time as plain
        // decimal digits.
        awaiting.insert(found.Text(at, 0) + '\x1f' + found.Text(at, 1) + '\x1f' +
                        found.Text(at, 2));
    }
    return awaiting;
}

// The set must come from a look-up that included this row; a positive missing from it is reported
// as confirmed.
std::string OutcomeOf(const TestRow& row, const std::set<std::string>& awaiting) {
    if (ColourOf(row) == ResultColour::None) {
        return kNegative;
    }
    return awaiting.count(RowKey(row)) > 0 ? kAwaitingConfirmation : kPositive;
}

QJsonObject ReadingRowJson(const TestRow& row) {
    const ResultColour colour = ColourOf(row);
    return QJsonObject{
        {"station", Text(row.station)},
        {"test_time", static_cast<double>(row.testTime)},
        {"id", Text(row.subjectId)},
        {"name", Text(row.subjectName)},
        {"date", Text(row.date)},
        {"time", Text(row.time)},
        {"result", Text(ResultText(row))},
        {"mode", Text(ModeText(row))},
        {"colour", colour == ResultColour::OverHigh  ? "high"
                   : colour == ResultColour::OverLow ? "low"
                                                     : ""},
        {"photo", row.hasPhoto},
        {"arrival", static_cast<double>(row.arrival)},
        {"identified", Identified(row)},
        {"kind", Text(KindText(row.kind))},
        {"card", Text(row.cardSerial)},
    };
}

// The reading, mode, colour, photo flag and card serial are left out of the answer itself, not
// left for the page to hide. A field added to ReadingRowJson needs a decision whether it belongs
// here too.
QJsonObject OutcomeRowJson(const TestRow& row, const std::set<std::string>& awaiting) {
    return QJsonObject{
        {"station", Text(row.station)},
        {"test_time", static_cast<double>(row.testTime)},
        {"id", Text(row.subjectId)},
        {"name", Text(row.subjectName)},
        {"date", Text(row.date)},
        {"time", Text(row.time)},
        {"outcome", Text(OutcomeOf(row, awaiting))},
        {"arrival", static_cast<double>(row.arrival)},
        {"identified", Identified(row)},
        {"kind", Text(KindText(row.kind))},
    };
}

bool RowsJsonFor(PgSession& session, const std::vector<TestRow>& rows, bool readings,
                 QJsonArray& json, std::string& error) {
    // Looked up before a row is appended, so on failure json is unchanged and error holds the
    // session's text.
    const std::optional<std::set<std::string>> awaiting = AwaitingConfirmation(session, rows);
    if (!awaiting) {
        error = session.error();
        return false;
    }
    for (const TestRow& row : rows) {
        QJsonObject object = readings ? ReadingRowJson(row) : OutcomeRowJson(row, *awaiting);
        if (readings) {
            object.insert("outcome", Text(OutcomeOf(row, *awaiting)));
        }
        json.append(object);
    }
    return true;
}
