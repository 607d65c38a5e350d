/*
 * Selects stored tests for the result view by subject, period and level, and supplies the dates
 * and IDs found in a set of tests. FilterBreathTests joins the three conditions and returns
 * positions in the given span, so they hold only while that span is unchanged. Dates are whole
 * local days, made by BreathLocalDate for both the filter and the file's range.
 */
#include "breath/results/breath_result_filter.h"

#include <algorithm>
#include <set>

#include "breath/measure/breath_test_texts.h"
#include "platform/clock.h"

namespace {

bool HasSample(const BreathTestRecord& test) {
    return test.testTime != kNoBreathSampleTime;
}

bool PassesPeriod(const BreathTestRecord& test, const BreathResultFilter& filter) {
    if (!filter.periodOn) {
        return true;
    }
    // A test without a sample has no date, so it passes only while the period is off.
    if (!HasSample(test)) {
        return false;
    }
    const BreathDate date = BreathLocalDate(test.testTime);
    // Both end days belong to the period.
    return filter.from <= date && date <= filter.to;
}

bool PassesLevel(const BreathTestRecord& test, const BreathResultFilter& filter) {
    const bool normal = test.mode == kBreathNormalMode;
    switch (filter.level) {
        case BreathLevelFilter::Any:
            return true;
        case BreathLevelFilter::NormalAll:
            return normal;
        case BreathLevelFilter::NormalRange:
            // Both limits are included.
            return normal && filter.low <= test.value && test.value <= filter.high;
        case BreathLevelFilter::FastAll:
            return !normal;
        case BreathLevelFilter::FastLevel:
            return !normal && test.level == filter.fastLevel;
    }
    return true;
}

}  // namespace

BreathDate BreathLocalDate(std::int64_t testTime) {
    const std::tm local = LocalTime(static_cast<std::time_t>(testTime));
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<BreathFileDates> BreathFileDatesOf(std::span<const BreathTestRecord> tests) {
    std::optional<BreathFileDates> dates;
    for (const BreathTestRecord& test : tests) {
        if (!HasSample(test)) {
            continue;
        }
        const BreathDate date = BreathLocalDate(test.testTime);
        // The first dated test sets both ends; without one the result stays empty.
        if (!dates) {
            dates = BreathFileDates{date, date};
        }
        dates->first = std::min(dates->first, date);
        dates->last = std::max(dates->last, date);
    }
    return dates;
}

bool PeriodNarrowsFile(const BreathDate& from, const BreathDate& to,
                       const std::optional<BreathFileDates>& dates) {
    // For a file from day 3 to day 20, a period from day 5 narrows it, while day 3 to day 20 does
    // not. Without dates nothing can be narrowed.
    return dates && (from > dates->first || to < dates->last);
}

std::vector<std::string> BreathTestIds(std::span<const BreathTestRecord> tests) {
    // The set drops repeated IDs and returns them sorted.
    std::set<std::string> ids;
    for (const BreathTestRecord& test : tests) {
        ids.insert(BreathFieldText(test.id, sizeof test.id));
    }
    return {ids.begin(), ids.end()};
}

std::vector<int> FilterBreathTests(std::span<const BreathTestRecord> tests,
                                   const BreathResultFilter& filter) {
    std::vector<int> passing;
    // Goes backwards, so the last stored test comes first in the result.
    for (std::size_t index = tests.size(); index-- > 0;) {
        const BreathTestRecord& test = tests[index];
        if (filter.idOn && BreathFieldText(test.id, sizeof test.id) != filter.id) {
            continue;
        }
        if (PassesPeriod(test, filter) && PassesLevel(test, filter)) {
            passing.push_back(static_cast<int>(index));
        }
    }
    return passing;
}
