#pragma once
// The Breath analyzer's side of the serial line: the two commands the station
// sends, the kinds of line it understands, and how a result is graded by the
// test mode and the two thresholds. No port and no window here.
#include <string>
#include <string_view>

inline constexpr char kRecallCommand[] = "$RECALL\r\n";
inline constexpr char kStartCommand[] = "$START\r\n";

// Bit rates by the settings' speed index.
inline constexpr int kSpeedTable[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr const char* kUnitTexts[] = {"%BAC", "mg/l", "g/l"};
inline constexpr const char* kLevelTexts[] = {"0", "Low", "Hi"};
inline constexpr const char* kModeNames[] = {"Fast", "Normal"};
inline constexpr int kFastMode = 0;
inline constexpr int kNormalMode = 1;

// The analyzer keeps its lines short; the station reads at most this much of one.
inline constexpr std::size_t kMaxFrameText = 255;

enum class BreathFrameKind { Unit, Ini, Sta, Bre, Res, End, Other };

struct BreathFrame {
    BreathFrameKind kind = BreathFrameKind::Other;
    int unitIndex = 0;  // Unit: 0 %BAC, 1 mg/l, 2 g/l
    std::string text;   // Ini: the line from its fifth character on (a trailing CR stays)
    float value = 0;    // Res: the number from the eighth character on, 0 when none
};

// Kind and fields of one line (without '$' and '\n'), taken from its first
// three characters, compared exactly, in the order unit, INI, STA, BRE, RES, END.
BreathFrame DecodeBreathFrame(std::string_view line);

// The longest decimal number at the start of `text` after leading blanks
// (sign, digits, point, exponent), 0 when there is none, in single precision.
float LeadingNumber(std::string_view text);

struct BreathEvaluation {
    int level = -1;  // Fast mode: 0, 1 or 2; Normal mode: not computed (-1)
    std::string text;
};
// Fast mode: level 0 below low, 1 below high, else 2, shown as its word;
// Normal mode: "%.3f %s" with the value and the unit text.
BreathEvaluation EvaluateBreathResult(float value, int mode, float low, float high, int unitIndex);

// The mode's name ("Fast" for 0, "Normal" for anything else).
const char* ModeName(int mode);
// A threshold as the dialogs show it, "%.3f".
std::string ThresholdText(float value);
