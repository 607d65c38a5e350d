#pragma once
// One stored Breath test: a 128-byte little-endian record. The station's
// yearly data file (Data/BREATH_<year>.DAT) holds a 16-byte header (the mark
// "BRTH", the format version, the count, four reserved bytes) and the
// records, oldest first.
#include <cstdint>

#include "common/store/store_layout.h"

struct BreathTestRecord {
    char id[10];                 // zero-terminated, at most 9 characters
    char name[20];               // zero-terminated, at most 19 characters
    std::uint8_t cardSerial[4];  // the card polled at the time, in the reader's order; 0 when none
    std::uint8_t reserved1[6];
    std::int64_t testTime;   // seconds since 1970 UTC of the breath sample; 1 = none was taken
    std::uint8_t mode;       // 0 Fast (a level), 1 Normal (a value)
    std::uint8_t level;      // Fast: 0, 1 or 2 ("0", "Low", "Hi"); Normal: 0
    std::uint8_t unitCode;   // 0 %BAC, 1 mg/l, 2 g/l
    std::uint8_t photoFlag;  // 1 when a photo was taken for this test
    float lowThreshold;      // the thresholds in force for the test
    float highThreshold;
    float value;         // the analyzer's value
    char photoName[64];  // the photo's file name in Photo/, zero-terminated; "" when none
};
static_assert(sizeof(BreathTestRecord) == 128);
static_assert(alignof(BreathTestRecord) == 8);

// The test time of a test whose analyzer sent no breath-sample line.
inline constexpr std::int64_t kNoBreathSampleTime = 1;
inline constexpr std::uint8_t kBreathFastMode = 0;
inline constexpr std::uint8_t kBreathNormalMode = 1;

inline constexpr std::uint32_t kBreathFileMark = 0x48545242u;  // "BRTH" as the file holds it
inline constexpr std::uint32_t kBreathFileVersion = 1;
inline constexpr std::size_t kBreathFileHeaderSize = 16;

inline constexpr StoreLayout kBreathStoreLayout{
    .headerSize = kBreathFileHeaderSize,
    .recordSize = sizeof(BreathTestRecord),
    .countOffset = 8,
    .markOffset = 0,
    .mark = kBreathFileMark,
    .versionOffset = 4,
    .version = kBreathFileVersion,
};
