/*
 * Turns the state of the filter controls into a checked filter and applies it to a span of
 * records, giving the indices of those that pass in file order. ReadFilter comes first and refuses
 * a bad period or ID; FilterRecords then converts the filter's calendar dates into test times
 * once, so that the scan compares plain integers. The scan is a template instantiated per level
 * mode and ID switch, chosen before the loop starts. Nothing is kept between calls. Apart from the
 * filtering, the code limits a period to the file's dates and derives a test's photo path from the
 * data file's path.
 */
#include "qervo/results/result_filter.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "qervo/store/record_texts.h"
#include "qervo/subjects/photo_folder_name.h"

namespace {

constexpr std::size_t kEditCharacters = 9;

std::chrono::sys_days DaysOf(const CalendarDate& date) {
    using namespace std::chrono;
    return sys_days{year{date.year} / month{static_cast<unsigned>(date.month)} /
                    day{static_cast<unsigned>(date.day)}};
}

// Going through sys_days carries over month and year ends: 2023-12-31 gives 2024-01-01, and
// 2024-02-28 gives 2024-02-29.
CalendarDate NextDay(const CalendarDate& date) {
    using namespace std::chrono;
    const year_month_day next{DaysOf(date) + days{1}};
    return {static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
            static_cast<int>(static_cast<unsigned>(next.day()))};
}

// The first moment whose local date is `date` or later. Local dates never run
// backwards, and a local day starts within 26 hours of the same day's UTC
// midnight, so a search of the four days around that midnight finds it exactly
// (also on days that begin at 01:00 after a clock change).
std::int64_t FirstInstantOf(const CalendarDate& date) {
    const std::int64_t utcMidnight =
        static_cast<std::int64_t>(DaysOf(date).time_since_epoch().count()) * 86400;
    std::int64_t before = utcMidnight - 2 * 86400;  // local date earlier than `date`
    std::int64_t onOrAfter = utcMidnight + 2 * 86400;
    // The local date at `before` is earlier than `date`, the one at `onOrAfter` is not, and each
    // step keeps it so. The loop ends when they are one second apart; the 345600 seconds between
    // them at the start take at most 19 halvings.
    while (onOrAfter - before > 1) {
        const std::int64_t middle = before + (onOrAfter - before) / 2;
        if (LocalDateOf(middle) < date) {
            before = middle;
        } else {
            onOrAfter = middle;
        }
    }
    return onOrAfter;
}

std::string EditText(const std::string& text) {
    return text.substr(0, kEditCharacters);
}

bool IsRegistered(const std::string& id, std::span<const SubjectEntry> subjects) {
    for (const SubjectEntry& subject : subjects) {
        if (std::strncmp(subject.id, id.c_str(), sizeof subject.id) == 0) {
            return true;
        }
    }
    return false;
}

// The radio index plus one is the enumerator's value, so radio 2 gives the mode with value 3; the
// order of LevelMode has to follow the radios. No radio chosen (a negative index) filters nothing
// by level.
LevelMode LevelModeOf(const FilterControls& controls) {
    if (controls.allLevels || controls.levelRadio < 0 || controls.levelRadio > 3) {
        return LevelMode::Any;
    }
    return static_cast<LevelMode>(controls.levelRadio + 1);
}

}  // namespace

// std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 2 is March 2024.
CalendarDate LocalDateOf(std::int64_t testTime) {
    const std::tm local = LocalTime(static_cast<std::time_t>(testTime));
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// from_chars takes neither leading blanks nor a plus sign, so both are skipped first. It ignores
// the locale and stops at the first character that doesn't fit: " +12.5x" gives 12.5. Empty text,
// or text with no number at its start, gives 0.
float LevelNumber(const std::string& text) {
    const std::string head = EditText(text);
    const char* first = head.c_str();
    const char* last = first + head.size();
    while (first != last && (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r' ||
                             *first == '\f' || *first == '\v')) {
        ++first;
    }
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0.0;
    if (std::from_chars(first, last, value).ec != std::errc()) {
        return 0.0f;
    }
    return static_cast<float>(value);
}

// The checks run period first, then ID, and the first failure returns with its message, so the
// filter is then only partly filled and must not be used unless `ok` is set. Without file dates
// the period is taken unchecked.
FilterReading ReadFilter(const FilterControls& controls, const std::optional<FileDates>& dates,
                         std::span<const SubjectEntry> subjects) {
    FilterReading reading;
    ResultFilter& filter = reading.filter;

    filter.periodOn = !controls.allPeriod;
    if (filter.periodOn) {
        filter.fromDate = controls.from;
        filter.toDate = controls.to;
        if (dates && filter.fromDate < dates->first) {
            reading.message = "Invalid sorting start time";
            return reading;
        }
        if (dates && filter.toDate > dates->last) {
            reading.message = "Invalid sorting end time";
            return reading;
        }
    }

    filter.idOn = !controls.allIds;
    if (filter.idOn) {
        filter.filterId = EditText(controls.idText);
        if (!IsRegistered(filter.filterId, subjects)) {
            reading.message = "Not a valid ID";
            return reading;
        }
    }

    filter.levelMode = LevelModeOf(controls);
    if (filter.levelMode == LevelMode::NormalRange) {
        filter.levelLow = LevelNumber(controls.lowText);
        filter.levelHigh = LevelNumber(controls.highText);
    }
    if (filter.levelMode == LevelMode::FastVerdict) {
        filter.verdictIndex = controls.verdictIndex;
    }
    reading.ok = true;
    return reading;
}

namespace {

struct FilterBounds {
    std::int64_t periodStart;
    std::int64_t periodEnd;
    char id[sizeof(TestRecord::id)];
    std::size_t idCompared;  // the ID's characters and its terminator
    float low;
    float high;
    int verdict;
};

// One pass over the records with the rules known at compile time. Every
// record costs the same few comparisons and no unforeseen jumps: its index is
// always written and kept only when it passed.
template <LevelMode kMode, bool kIdOn>
std::size_t ScanRecords(std::span<const TestRecord> records, const FilterBounds& b, int* out) {
    std::size_t kept = 0;
    const int count = static_cast<int>(records.size());
    for (int i = 0; i < count; ++i) {
        const TestRecord& r = records[static_cast<std::size_t>(i)];
        // The single & evaluates both comparisons and so avoids a branch. The end is exclusive,
        // which lets a whole last day count without naming its last second.
        bool pass = (r.testTime >= b.periodStart) & (r.testTime < b.periodEnd);
        // Normal rules out mode 0 and Fast rules out mode 1, so a record with any other mode
        // passes both.
        if constexpr (kMode == LevelMode::Normal) {
            pass &= r.mode != 0;
        } else if constexpr (kMode == LevelMode::NormalRange) {
            pass &= (r.mode != 0) & (b.low <= r.value) & (r.value <= b.high);
        } else if constexpr (kMode == LevelMode::Fast) {
            pass &= r.mode != 1;
        } else if constexpr (kMode == LevelMode::FastVerdict) {
            pass &= (r.mode != 1) & (r.verdict == b.verdict);
        }
        // Here && is meant to short-circuit: the bytes are compared only for records that passed
        // the rules above.
        if constexpr (kIdOn) {
            // Equal as zero-terminated texts: the same characters and then the end.
            pass = pass && std::memcmp(r.id, b.id, b.idCompared) == 0;
        }
        // `kept` never exceeds `i`, so `out` needs room for one index per record. A failed index
        // is overwritten by the next: if records 1 and 3 of four pass, out[0] takes 0 then 1,
        // out[1] takes 2 then 3, and 2 is returned.
        out[kept] = i;
        kept += pass ? 1 : 0;
    }
    return kept;
}

template <LevelMode kMode>
std::size_t ScanWithMode(std::span<const TestRecord> records, const FilterBounds& b, bool idOn,
                         int* out) {
    return idOn ? ScanRecords<kMode, true>(records, b, out)
                : ScanRecords<kMode, false>(records, b, out);
}

}  // namespace

std::vector<int> FilterRecords(std::span<const TestRecord> records, const ResultFilter& filter) {
    FilterBounds bounds{};
    // The period is a span of test times: from the first moment of the from
    // date up to, not including, the first moment of the day after the to date.
    bounds.periodStart = INT64_MIN;
    bounds.periodEnd = INT64_MAX;
    if (filter.periodOn) {
        bounds.periodStart = FirstInstantOf(filter.fromDate);
        // With both dates on 5 March, the period runs from the start of 5 March to the start of 6
        // March, so that whole day passes.
        bounds.periodEnd = FirstInstantOf(NextDay(filter.toDate));
    }
    // `bounds` starts zeroed and the last byte is never written, so the ID stays terminated.
    // Counting the terminator makes "AB12" compare five bytes, which keeps "AB123" from matching.
    std::strncpy(bounds.id, filter.filterId.c_str(), sizeof bounds.id - 1);
    bounds.idCompared = std::strlen(bounds.id) + 1;
    bounds.low = filter.levelLow;
    bounds.high = filter.levelHigh;
    bounds.verdict = filter.verdictIndex;

    std::vector<int> passing(records.size());
    std::size_t kept = 0;
    switch (filter.levelMode) {
        case LevelMode::Any:
            kept = ScanWithMode<LevelMode::Any>(records, bounds, filter.idOn, passing.data());
            break;
        case LevelMode::Normal:
            kept = ScanWithMode<LevelMode::Normal>(records, bounds, filter.idOn, passing.data());
            break;
        case LevelMode::NormalRange:
            kept =
                ScanWithMode<LevelMode::NormalRange>(records, bounds, filter.idOn, passing.data());
            break;
        case LevelMode::Fast:
            kept = ScanWithMode<LevelMode::Fast>(records, bounds, filter.idOn, passing.data());
            break;
        case LevelMode::FastVerdict:
            kept =
                ScanWithMode<LevelMode::FastVerdict>(records, bounds, filter.idOn, passing.data());
            break;
    }
    // The vector was sized for the case that every record passes; only the first `kept` entries
    // are valid.
    passing.resize(kept);
    passing.shrink_to_fit();
    return passing;
}

PeriodPickers ClampPeriod(CalendarDate from, CalendarDate to, const FileDates& dates) {
    PeriodPickers pickers{from, to, false};
    if (pickers.from < dates.first) {
        pickers.from = dates.first;
    }
    if (pickers.to > dates.last) {
        pickers.to = dates.last;
    }
    // Set when the limited period covers the file's whole range, even if the dates passed in
    // reached beyond it.
    pickers.all = pickers.from == dates.first && pickers.to == dates.last;
    return pickers;
}

std::string PhotoPathFor(const std::string& loadedPath, const TestRecord& record) {
    // The first folder of the path named DATA, in any case.
    std::size_t start = 0;
    while (start < loadedPath.size()) {
        std::size_t end = loadedPath.find('/', start);
        if (end == std::string::npos) {
            break;  // the file name itself is no folder
        }
        const std::string part = loadedPath.substr(start, end - start);
        // The length test comes first, so the four indexes are valid and "Database" doesn't match.
        // Setting bit 0x20 turns an ASCII capital into its small letter.
        if (part.size() == 4 && (part[0] | 0x20) == 'd' && (part[1] | 0x20) == 'a' &&
            (part[2] | 0x20) == 't' && (part[3] | 0x20) == 'a') {
            const std::string folder = PhotoFolderName(record.id, sizeof record.id);
            const std::string photo = record.photoFlag == 1 ? PhotoFileName(record) : std::string();
            // The text before the folder keeps its slash: "C:/station/Data/a.dat" gives
            // "C:/station/Photo/" and then the record's folder. When the photo flag isn't 1, the
            // path ends with the slash after that folder.
            return loadedPath.substr(0, start) + "Photo/" + folder + "/" + photo;
        }
        start = end + 1;
    }
    return "NULL";
}
