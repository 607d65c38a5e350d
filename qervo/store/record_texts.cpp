/*
 * Turns record fields into the texts people read. Unit, mode and verdict codes are looked up in
 * one shared table, while dates and times go through local time, so the same record shows
 * differently in another time zone.
 */
#include "qervo/store/record_texts.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

// The order is fixed: the lookups below reach modes and verdicts by offset.
const char* const kDisplayTexts[10] = {
    "%BAC", "g/L",    "o/oo", "mg/L", "ug/L", "ug/100mL",  // unit codes 0..5
    "Fast", "Normal",                                      // modes 0, 1
    "0.00", ">0.30",                                       // verdicts PASS, FAIL
};

namespace {
// Table positions of the first mode and first verdict text: mode 1 is entry 6 + 1, "Normal", and
// verdict 1 is entry 8 + 1, ">0.30".
constexpr int kModeTexts = 6;
constexpr int kVerdictTexts = 8;
}  // namespace

// Codes read from a file may hold anything: outside their range they show nothing.
const char* UnitName(int unitCode) {
    return unitCode >= 0 && unitCode < kModeTexts ? kDisplayTexts[unitCode] : "";
}

const char* ModeName(int mode) {
    return mode == 0 || mode == 1 ? kDisplayTexts[kModeTexts + mode] : "";
}

const char* VerdictText(int verdict) {
    return verdict == 0 || verdict == 1 ? kDisplayTexts[kVerdictTexts + verdict] : "";
}

std::string RecordDateText(std::time_t t) {
    const std::tm local = LocalTime(t);
    char text[32];
    // tm_year counts from 1900, so 2024 is stored as 124 and shown as 24.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_year + 1900 - 2000,
                  local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string RecordTimeText(std::time_t t) {
    const std::tm local = LocalTime(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Mode 0 shows only the verdict; any other mode shows the value, as in "0.250 g/L".
std::string RecordResultText(const TestRecord& r) {
    if (r.mode == 0) {
        return VerdictText(r.verdict);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %s", static_cast<double>(r.value), UnitName(r.unitCode));
    return text;
}

std::string PhotoName(std::string_view idPart, std::time_t t) {
    const std::tm local = LocalTime(t);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "_%d%02d%02d_%02d%02d%02d.jpg", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(idPart) + stamp;
}
