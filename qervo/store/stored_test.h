#pragma once
// One stored breath test: a 64-byte little-endian record. Data files hold a
// count, the mark 1234567890 and the records, oldest first.
#include <cstdint>

struct TestRecord {
    char id[10];
    char name[20];
    std::uint8_t reserved1[2];
    std::int64_t testTime;  // seconds since 1970 UTC; 1 = armed without an analysis time
    std::uint8_t mode;      // 0 Fast (verdict), 1 Normal (value)
    std::uint8_t verdict;   // 0 PASS, 1 FAIL
    std::uint8_t unitCode;  // 0..5, see the display texts
    std::uint8_t reserved2;
    float lowThreshold;
    float highThreshold;
    float value;
    std::uint8_t photoFlag;
    std::uint8_t reserved3[7];
};
static_assert(sizeof(TestRecord) == 64);
static_assert(alignof(TestRecord) == 8);

inline constexpr std::uint32_t kDataFileMark = 1234567890u;
inline constexpr int kDataFileHeaderSize = 8;
