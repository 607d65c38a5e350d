/*
 * Gathers case log entries into fifteen parallel PostgreSQL array literals, one for each field, so
 * that one statement stores a whole batch. Add appends one element to every array, which keeps the
 * elements of an entry at the same position in all of them. Params adds the braces and puts the
 * station first.
 */
#include "site/station_shipping/shipped_cases.h"

#include <QString>

#include <cstdio>

namespace {

// 17 significant digits bring a finite double back unchanged: 0.1 is written as
// 0.10000000000000001.
std::string CaseNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// An array element in double quotes, its quotes and backslashes escaped.
void AppendCaseElement(std::string& array, const std::string& value) {
    // Emptiness marks the first element reliably, because even an empty value adds its two quotes.
    if (!array.empty()) {
        array += ',';
    }
    array += '"';
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            array += '\\';
        }
        array += c;
    }
    array += '"';
}

}  // namespace

std::string DatabaseText(const std::string& field) {
    QString text = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
    for (QChar& c : text) {
        // Each control character becomes one space, tabs and line breaks included; a NUL could not
        // be stored in a PostgreSQL text at all.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char(' ');
        }
    }
    return text.toStdString();
}

void CaseEntryBatch::Add(std::uint32_t number, const CaseLogEntry& entry) {
    // A damaged entry is still shipped, as a remark, so that it holds back none after it.
    const bool known = entry.kind >= 1 && entry.kind <= 7;
    // The order is that of parameters $2 to $16. Values out of range are replaced: kind 9 is sent
    // as 7 with a fixed text, any nonzero mode as 1, outcome 6 as 0.
    const std::string values[15] = {
        std::to_string(number),
        std::to_string(known ? entry.kind : 7u),
        std::to_string(entry.caseNumber),
        std::to_string(entry.time),
        std::to_string(entry.secondTime),
        CaseNumber(entry.value),
        CaseNumber(entry.reference),
        std::to_string(entry.recordIndex),
        entry.positive != 0 ? "t" : "f",
        std::to_string(entry.mode != 0 ? 1 : 0),
        std::to_string(entry.outcome <= 5 ? entry.outcome : 0),
        DatabaseText(FieldText(entry.subjectId)),
        DatabaseText(FieldText(entry.reading)),
        DatabaseText(FieldText(entry.device)),
        known ? DatabaseText(FieldText(entry.text)) : std::string("entry of an unknown kind"),
    };
    for (std::size_t field = 0; field < 15; ++field) {
        AppendCaseElement(fields_[field], values[field]);
    }
    ++count_;
}

std::vector<PgParam> CaseEntryBatch::Params(const std::string& station) const {
    std::vector<PgParam> params{PgParam::Text(station)};
    for (const std::string& field : fields_) {
        params.push_back(PgParam::Text("{" + field + "}"));
    }
    return params;
}
