#pragma once
// The serial port module: one port at a time, a reader thread that cuts the
// analyzer's bytes into lines, and a Receive-ok command to the current target
// window for each completed line.
//
// All functions are called on the user-interface thread; they return small
// codes and never throw.
#include <atomic>
#include <cstdint>

class QObject;

// Command ids of the Receive-ok notification.
inline constexpr int kReceiveOkCommand = 32782;        // QERVO station, "Receive ok "
inline constexpr int kBreathReceiveOkCommand = 32781;  // Breath station, "Rxok"

// CommOpen failure codes.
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

// The two stations' variants of the module.
struct CommVariant {
    bool zeroBasedIndex;     // Breath: CommOpen takes a 0-based port index
    int maxPortIndex;        // Breath: indices from this value on are refused with code 9; -1 none
    int notifyCommand;       // command id posted for each frame
    bool gateOnLinkState;    // QERVO: announce frames only while the link state != 0
    bool hashMeansPresence;  // QERVO: '#' becomes the frame "i7"
    int openPauseMs;         // QERVO: 200 ms pause before opening the device
};
inline constexpr CommVariant kQervoComm{false, -1, kReceiveOkCommand, true, true, 200};
inline constexpr CommVariant kBreathComm{true, 6, kBreathReceiveOkCommand, false, false, 0};

// The gate of variants with gateOnLinkState: a frame is announced only while
// `*gate` is not 0 (the owner's link state; the reader only reads it). Null
// announces every frame. The SerialPort object has its own (SetGate).
void CommSetGate(const std::atomic<std::int32_t>* gate);

// Opens port `port` (QERVO: number n is COMn; Breath: index i is COM(i+1)) at the
// bit rate of `baudIndex` (0 = 1200 ... 7 = 115200) and starts the reader.
// `target` receives the Receive-ok command; it may be null. A port still open
// is closed first. Must be called on the user-interface thread: Receive-ok is
// delivered there, to the target of the moment (a destroyed target gets none).
int CommOpen(int port, QObject* target, int baudIndex, const CommVariant& variant = kQervoComm);
// Stops the reader and closes the port. 1, or 0 when no port was open.
// Receive-ok commands not yet delivered are dropped with the port.
int CommClose();
// Sends `text` (at most 4095 bytes; longer text is cut) and waits until it is
// sent. 1 when written, 0 on failure (device gone) or with no port.
int CommWrite(const char* text);
// True while a port is open.
bool CommIsOpen();
// The window that receives the next Receive-ok commands.
void CommSetTarget(QObject* target);
QObject* CommTarget();
// Copies the latest completed frame (at most 255 bytes, zero-terminated) into
// `buffer` and returns its frame length (text and terminator); 0 and an empty
// text when no frame has arrived yet or no port is open.
int CommTakeFrame(char buffer[256]);

// The device name the station builds for a port number: "COM9", "\\\\.\\COM10".
// Both forms resolve to the same device through the port map.
void CommDeviceName(int portNumber, char name[15]);
