#pragma once
// The Breath result dialog's filter, without the window: the period, the ID
// and the level by mode as the operator sets them, and the tests of a data
// file that pass.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "breath/store/breath_test_record.h"

// A local calendar date.
struct BreathDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    // NOLINTNEXTLINE(modernize-use-nullptr): the defaulted comparison has no pointer
    auto operator<=>(const BreathDate&) const = default;
};

BreathDate BreathLocalDate(std::int64_t testTime);

// What the level row selects (the first checked of the four radio buttons).
enum class BreathLevelFilter {
    Any,          // no radio button checked
    NormalAll,    // every Normal test
    NormalRange,  // Normal tests whose value lies in [low, high]
    FastAll,      // every Fast test
    FastLevel,    // Fast tests of one level (0, 1 or 2)
};

struct BreathResultFilter {
    // Off while the pickers hold the whole file: tests without a breath
    // sample, which have no date, pass then and only then.
    bool periodOn = false;
    BreathDate from;
    BreathDate to;
    bool idOn = false;
    std::string id;
    BreathLevelFilter level = BreathLevelFilter::Any;
    float low = 0.0f;
    float high = 0.0f;
    int fastLevel = 0;
};

// The first and last dates of a file's tests with a breath sample; none when
// it has no such test.
struct BreathFileDates {
    BreathDate first;
    BreathDate last;
};
std::optional<BreathFileDates> BreathFileDatesOf(std::span<const BreathTestRecord> tests);

// Whether the pickers' period narrows the file's.
bool PeriodNarrowsFile(const BreathDate& from, const BreathDate& to,
                       const std::optional<BreathFileDates>& dates);

// The IDs the file's tests carry, each once, in byte order (the ID list).
std::vector<std::string> BreathTestIds(std::span<const BreathTestRecord> tests);

// Indexes of the passing tests, newest (last stored) first, as the list shows them.
std::vector<int> FilterBreathTests(std::span<const BreathTestRecord> tests,
                                   const BreathResultFilter& filter);
