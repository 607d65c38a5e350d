/*
 * Builds the display texts of a stored test from the record alone, without the current settings.
 * BreathRowTexts gathers them into one list row, calling the other functions for the result, date
 * and time. The result reuses the grading texts of the live measurement, so a stored test reads as
 * it did at its end.
 */
#include "breath/measure/breath_test_texts.h"

#include <cstdio>
#include <cstring>

#include "breath/measure/breath_protocol.h"
#include "platform/clock.h"

namespace {

std::string Formatted(const char* format, int a, int b, int c) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::string BreathFieldText(const char* field, std::size_t width) {
    // A field filled to its full width has no terminator; strnlen then stops at the width.
    return std::string(field, strnlen(field, width));
}

std::string BreathResultText(const BreathTestRecord& record) {
    // The grading of the moment the test ran, from what the record keeps.
    const int mode = record.mode == kBreathFastMode ? kFastMode : kNormalMode;
    if (mode == kFastMode) {
        // The stored level is used as it is, not graded again. One outside the word table shows
        // "?".
        return record.level < std::size(kLevelTexts) ? kLevelTexts[record.level] : "?";
    }
    return EvaluateBreathResult(record.value, mode, record.lowThreshold, record.highThreshold,
                                record.unitCode)
        .text;
}

std::string BreathDateText(const BreathTestRecord& record) {
    if (record.testTime == kNoBreathSampleTime) {
        return "--";
    }
    const std::tm local = LocalTime(static_cast<std::time_t>(record.testTime));
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 24 and 01.
    return Formatted("%02d/%02d/%02d", local.tm_year + 1900 - 2000, local.tm_mon + 1,
                     local.tm_mday);
}

std::string BreathTimeText(const BreathTestRecord& record) {
    if (record.testTime == kNoBreathSampleTime) {
        return "--";
    }
    const std::tm local = LocalTime(static_cast<std::time_t>(record.testTime));
    return Formatted("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

std::vector<std::string> BreathRowTexts(const BreathTestRecord& record, int number) {
    // The order is that of the list columns, so a change here must be made in the column titles
    // too.
    return {std::to_string(number),
            BreathFieldText(record.id, sizeof record.id),
            BreathFieldText(record.name, sizeof record.name),
            BreathResultText(record),
            BreathDateText(record),
            BreathTimeText(record),
            ModeName(record.mode == kBreathFastMode ? kFastMode : kNormalMode),
            ThresholdText(record.lowThreshold),
            ThresholdText(record.highThreshold),
            BreathFieldText(record.photoName, sizeof record.photoName)};
}
