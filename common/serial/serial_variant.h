#pragma once
// What a station chooses of its serial port, and the codes an open returns.
// Each station keeps its own choice in its own room.
#include <cstdint>

// Open failure codes.
inline constexpr int kCommOk = 0;
inline constexpr int kCommAllocFailed = 1;
inline constexpr int kCommReadEventFailed = 2;
inline constexpr int kCommDeviceOpenFailed = 4;
inline constexpr int kCommLineSettingsFailed = 5;
inline constexpr int kCommReadBufferFailed = 7;
inline constexpr int kCommWriteBufferFailed = 8;
inline constexpr int kCommIndexRefused = 9;   // a port index from the variant's maximum on
inline constexpr int kCommThreadFailed = 10;  // the reader thread could not start
inline constexpr int kCommBadBaudIndex = 11;  // baud index outside 0 to 7

// A station's variant of the port.
struct CommVariant {
    bool zeroBasedIndex;     // the port is given as a 0-based index (else as its number n of COMn)
    int maxPortIndex;        // indices from this value on are refused with code 9; -1 none
    bool gateOnLinkState;    // announce frames only while the gate (a link state) is not 0
    bool hashMeansPresence;  // '#' becomes the frame "i7"
    int openPauseMs;         // the settle pause before opening the device
};
