#pragma once
// The records QERVO.CFG is made of: the ten 4-byte settings at its head and
// the 30-byte subject entries after the count.
#include <cstdint>

struct StationConfig {
    std::int32_t sound;          // 1 = play the start and shutter sounds
    std::int32_t usbAutoSearch;  // 1 = connect by searching the USB serial devices
    std::int32_t webCam;         // 1 = photo of each test
    std::int32_t reserved;
    std::int32_t resultKind;         // 1 = last result a concentration, 0 = a verdict
    std::int32_t autoMonthlyBackup;  // 1 = monthly snapshot after each stored test
    float lowThreshold;
    float highThreshold;
    std::int32_t comPort;
    std::int32_t baudIndex;
};
static_assert(sizeof(StationConfig) == 40);

struct SubjectEntry {
    char id[10];    // zero-terminated, at most 9 characters
    char name[20];  // zero-terminated, at most 19 characters
};
static_assert(sizeof(SubjectEntry) == 30);
