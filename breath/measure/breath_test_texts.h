#pragma once
// How a stored Breath test is shown in the test lists, prints and sheets: the
// level and unit names the station shows at the end of a test.
#include <string>
#include <vector>

#include "breath/store/breath_test_record.h"

// The lists' columns, left to right: "NO", "ID", "Name", "Result", "Date",
// "Time", "Mode", "Low", "Hi", "Photo".
inline constexpr int kBreathListColumns = 10;

// Fast: the level's word ("0", "Low", "Hi"); Normal: "%.3f <unit>".
std::string BreathResultText(const BreathTestRecord& record);
// "%02d/%02d/%02d" (year - 2000, month, day) and "%02d:%02d:%02d", local
// time; "--" for a test without a breath sample.
std::string BreathDateText(const BreathTestRecord& record);
std::string BreathTimeText(const BreathTestRecord& record);
// The row's ten texts; `number` is the "NO" column's.
std::vector<std::string> BreathRowTexts(const BreathTestRecord& record, int number);
// A fixed-width field's text, up to its terminator.
std::string BreathFieldText(const char* field, std::size_t width);
