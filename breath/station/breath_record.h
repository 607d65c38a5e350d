#pragma once
// The Breath station's one measurement record (CBreathRecord in spirit): the
// subject, the moment of the breath sample, the analyzer's unit, the result and
// its level, and whether a photo was taken. Each test overwrites the fields it
// sets; nothing resets it between tests.
#include <cstdint>

#include "breath/station/breath_config.h"

struct BreathRecord {
    BreathSubjectEntry subject{};  // ID and name; cardSerial holds the last polled card
    std::int64_t time = 0;         // seconds since 1970 of the "BRE" line
    std::uint8_t mode = 0;         // 0 Fast, 1 Normal
    std::uint8_t level = 0;        // Fast-mode level 0, 1 or 2
    std::uint8_t unit = 0;         // 0 %BAC, 1 mg/l, 2 g/l
    float lowThreshold = 0;
    float highThreshold = 0;
    float value = 0;
    std::uint8_t photo = 0;  // 1 once a photo was taken
};
