#pragma once
// What differs between the two stations' serial ports, and the codes an open
// returns.
#include <cstdint>

// Command ids the stations' windows use for "a frame has arrived" (Receive-ok).
inline constexpr int kReceiveOkCommand = 32782;        // QERVO station, "Receive ok "
inline constexpr int kBreathReceiveOkCommand = 32781;  // Breath station, "Rxok"

// Open failure codes.
inline constexpr int kCommOk = 0;
inline constexpr int kCommAllocFailed = 1;
inline constexpr int kCommReadEventFailed = 2;
inline constexpr int kCommDeviceOpenFailed = 4;
inline constexpr int kCommLineSettingsFailed = 5;
inline constexpr int kCommReadBufferFailed = 7;
inline constexpr int kCommWriteBufferFailed = 8;
inline constexpr int kCommBreathIndexRefused = 9;  // Breath: port index 6 or more
inline constexpr int kCommThreadFailed = 10;       // the reader thread could not start
inline constexpr int kCommBadBaudIndex = 11;       // baud index outside 0 to 7

// The two stations' variants of the port.
struct CommVariant {
    bool zeroBasedIndex;     // Breath: the port is given as a 0-based index
    int maxPortIndex;        // Breath: indices from this value on are refused with code 9; -1 none
    bool gateOnLinkState;    // QERVO: announce frames only while the link state != 0
    bool hashMeansPresence;  // QERVO: '#' becomes the frame "i7"
    int openPauseMs;         // QERVO: the settle pause before opening the device
};
inline constexpr CommVariant kQervoComm{false, -1, true, true, 200};
inline constexpr CommVariant kBreathComm{true, 6, false, false, 0};
