/*
 * Turns a request's query parameters into a checked filter and, for a continued list, a cursor,
 * and writes a filter back as the JSON that goes into the access log. ReadPageFilter checks the
 * parts in turn and stops at the first bad one; it sets ok only at its very end, so a caller must
 * look at ok before using the filter. No state is kept between calls.
 */
#include "site/results_page/page_filter.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>

namespace {

// Counted in bytes of the std::string, so a letter that takes two bytes in UTF-8 counts twice.
constexpr std::size_t kLongestText = 64;
// The end of 9999: later times are none the database can hold.
constexpr long long kLatestCursorTime = 253402300799;

// Qt's ISO reading also accepts a text that goes on after the day, such as a time, so the length
// is checked as well. A day the calendar lacks, such as 2023-02-29, is not valid.
bool IsDate(const std::string& text) {
    return text.size() == 10 &&
           QDate::fromString(QString::fromStdString(text), Qt::ISODate).isValid();
}

// The whole text has to be the number: "0.08x" stops before the end and an empty text is an error.
// from_chars also reads "inf" and "nan", which isfinite then refuses. The decimal sign is a point
// in every locale.
bool ReadFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

bool ReadLong(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

FilterReading Refused(std::string why) {
    FilterReading reading;
    reading.error = std::move(why);
    return reading;
}

bool ReadLevel(const ParamLookup& param, PageFilter& filter, std::string& error) {
    const std::optional<std::string> level = param("level");
    if (!level) {
        return true;
    }
    if (*level == "normal") {
        filter.level = PageLevel::Normal;
    } else if (*level == "fast") {
        filter.level = PageLevel::Fast;
    } else if (*level == "range") {
        filter.level = PageLevel::NormalRange;
        // Each end is optional and stays unset when its parameter is absent, so low=0.08 alone
        // leaves the range open upwards. An end that is present but empty is refused as no number.
        for (auto [name, end] : {std::pair{"low", &filter.low}, std::pair{"high", &filter.high}}) {
            if (const std::optional<std::string> text = param(name)) {
                float value = 0.0f;
                if (!ReadFloat(*text, value)) {
                    error = "the value range's ends are numbers (0.08)";
                    return false;
                }
                *end = value;
            }
        }
        if (!filter.low && !filter.high) {
            error = "the value range needs a number at one end at least";
            return false;
        }
    } else if (*level == "verdict") {
        filter.level = PageLevel::FastVerdict;
        // A missing verdict becomes an empty text and is refused by the same test as a wrong one.
        const std::string verdict = param("verdict").value_or("");
        if (verdict != "0" && verdict != "1") {
            error = "the verdict is 0 (0.00) or 1 (>0.30)";
            return false;
        }
        filter.verdict = verdict == "1" ? 1 : 0;
    } else {
        error = "unknown level";
        return false;
    }
    return true;
}

}  // namespace

std::string FloatText(float value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

FilterReading ReadPageFilter(const ParamLookup& param) {
    FilterReading reading;
    PageFilter& filter = reading.filter;
    filter.fromDate = param("from");
    filter.toDate = param("to");
    if ((filter.fromDate && !IsDate(*filter.fromDate)) ||
        (filter.toDate && !IsDate(*filter.toDate))) {
        return Refused("a date is written YYYY-MM-DD");
    }
    filter.station = param("station");
    filter.subjectId = param("id");
    if ((filter.station && filter.station->size() > kLongestText) ||
        (filter.subjectId && filter.subjectId->size() > kLongestText)) {
        return Refused("a station or ID is at most 64 characters");
    }
    if (const std::optional<std::string> kind = param("kind")) {
        if (*kind != "qervo" && *kind != "breath") {
            return Refused("the station kind is qervo or breath");
        }
        filter.kind = *kind == "breath" ? StationKind::Breath : StationKind::Qervo;
    }
    // ReadLevel has already put its message into reading.error, and ok is still unset, so the
    // reading itself serves as the refusal.
    if (!ReadLevel(param, filter, reading.error)) {
        return reading;
    }
    // after_time decides whether there is a cursor at all: without it after_station and after_id
    // are ignored, and with it a missing one counts as empty.
    const std::optional<std::string> afterTime = param("after_time");
    if (afterTime) {
        PageCursor cursor;
        if (!ReadLong(*afterTime, cursor.testTime) || cursor.testTime < 0 ||
            cursor.testTime > kLatestCursorTime) {
            return Refused("after_time is a number of seconds");
        }
        cursor.station = param("after_station").value_or("");
        cursor.subjectId = param("after_id").value_or("");
        if (cursor.station.size() > kLongestText || cursor.subjectId.size() > kLongestText) {
            return Refused("a station or ID is at most 64 characters");
        }
        reading.after = cursor;
    }
    reading.ok = true;
    return reading;
}

// Holds only what was set, so an unfiltered list gives "{}". The cursor is not part of it, and
// range ends are written as text through FloatText to keep their short form.
std::string FilterJson(const PageFilter& filter) {
    QJsonObject json;
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            json.insert(key, QString::fromStdString(*value));
        }
    };
    put("from", filter.fromDate);
    put("to", filter.toDate);
    put("station", filter.station);
    if (filter.kind) {
        json.insert("kind", *filter.kind == StationKind::Breath ? "breath" : "qervo");
    }
    put("id", filter.subjectId);
    switch (filter.level) {
        case PageLevel::Any:
            break;
        case PageLevel::Normal:
            json.insert("level", "normal");
            break;
        case PageLevel::NormalRange:
            json.insert("level", "range");
            if (filter.low) {
                json.insert("low", QString::fromStdString(FloatText(*filter.low)));
            }
            if (filter.high) {
                json.insert("high", QString::fromStdString(FloatText(*filter.high)));
            }
            break;
        case PageLevel::Fast:
            json.insert("level", "fast");
            break;
        case PageLevel::FastVerdict:
            json.insert("level", "verdict");
            json.insert("verdict", filter.verdict);
            break;
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}
