#pragma once
// The text protocol the QERVO station speaks with its analyzer: the command
// bytes it sends, and how it reads the frames that come back. A frame is the
// text of one analyzer line between its '$' and its '\n' (a carriage return
// before the '\n' stays in it), zero-terminated, at most 255 bytes; it may be
// empty. Nothing here needs a window or a port.
#include <cstdint>
#include <optional>

// Commands, exact bytes (the terminating zero is not sent).
inline constexpr char kStartCommand[] = "$STARTVARNOLT\r\n";
inline constexpr char kFastStartCommand[] = "$FASTVARNOLT\r\n";
inline constexpr char kStopCommand[] = "$STOPVARNOLT\r\n";
inline constexpr char kProbeCommand[] = "$i0000\r\n";
inline constexpr char kReleaseCommand[] = "$U0000\r\n";

// The longest frame text the station looks at.
inline constexpr int kMaxFrameText = 255;

// The waits for an answer to the probe: steps of 100 ms, 50 of them when
// connecting, 5 for each poll of the link watchdog.
inline constexpr int kProbeStepMs = 100;
inline constexpr int kConnectProbeSteps = 50;
inline constexpr int kPollProbeSteps = 5;

// What a frame is, by its first bytes.
enum class FrameKind {
    Ready,             // "END"
    Result,            // "R:"
    Calibration,       // "CAL"
    Wait,              // "WAI"
    Blow,              // "STA"
    Trigger,           // "TRI"
    Analyzing,         // "BRE"
    TimeOut,           // "TIM"
    Flow,              // "FLO"
    BatteryError,      // "BAT"
    SensorError,       // "SEN"
    SystemError,       // "SYS"
    ModuleError,       // "MOD"
    TemperatureError,  // "TEM"
    Option,            // "OPT"
    PresenceReply,     // "i7": answers the probe, nothing to show
    Ignored,           // anything else
};

// The kind of `frame`: the first match of END, then "R:", then CAL WAI STA TRI
// BRE TIM FLO BAT SEN SYS MOD TEM OPT, compared exactly on the first bytes.
FrameKind ClassifyFrame(const char* frame);

// The text the result display shows for a frame kind; null for a result
// (its text comes from the decoded result) and for kinds that show nothing.
const char* FrameDisplayText(FrameKind kind);

// The four check boxes that follow a test: Ready, Blowing, Analyzing, Completion.
enum class MarkChange : std::uint8_t { Unchanged, On, Off };
struct StateMarkEffect {
    MarkChange ready;
    MarkChange blowing;
    MarkChange analyzing;
    MarkChange completion;
};
struct StateMarks {
    bool ready = false;
    bool blowing = false;
    bool analyzing = false;
    bool completion = false;
};

StateMarkEffect StateMarkEffectOf(FrameKind kind);
void ApplyStateMarkEffect(const StateMarkEffect& effect, StateMarks& marks);

// A decoded result frame.
enum class ResultKind { Verdict, Value };
enum class Verdict { Pass, Fail };

inline constexpr int kUnitCount = 6;
// The unit names in the order of their codes (R G P M U Z).
inline constexpr const char* kUnitTexts[kUnitCount] = {"%BAC", "g/L",  "o/oo",
                                                       "mg/L", "ug/L", "ug/100mL"};

struct DecodedResult {
    ResultKind kind = ResultKind::Value;
    Verdict verdict = Verdict::Pass;  // verdict results only
    // Value results: up to five characters of the frame from position 2 on,
    // zero-terminated; shown as received.
    char valueText[6] = {};
    double value = 0.0;         // decimal conversion of valueText, 0 when it holds no number
    char flagLetter = 0;        // position 8; 0 when the frame ends before it
    char unitLetter = 0;        // position 10; 0 when the frame ends before it
    int unitCode = -1;          // 0..5, -1 for an unknown unit letter
    const char* unitText = "";  // empty for an unknown unit letter and for verdicts
};

// Decodes a frame that begins "R:".
DecodedResult DecodeResultFrame(const char* frame);

// The unit code a pending record takes from `result`: its own code when the
// unit letter is known, otherwise `previousCode` unchanged.
int UnitCodeAfter(const DecodedResult& result, int previousCode);

// The text the result display shows for a result: the verdict or the value text.
const char* ResultDisplayText(const DecodedResult& result);

// Conversion of a decimal text: leading blanks skipped, an optional sign,
// digits with an optional point and exponent; stops at the first character
// that cannot continue the number; 0 when there is none. Independent of the
// process locale.
double DecimalPrefixValue(const char* text);

struct Rgb {
    int red;
    int green;
    int blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb kResultTextColour{0, 0, 255};
inline constexpr Rgb kHighBackground{255, 0, 0};
inline constexpr Rgb kLowBackground{255, 128, 0};

// The background of the result display: red for flag 'H' and for FAIL,
// orange for flag 'L', none otherwise.
std::optional<Rgb> ResultBackground(const DecodedResult& result);

// The QERVO station's link to its analyzer, which decides who reads the
// analyzer's frames. The values are what the serial port's reader sees: it
// announces no frame while the state is Idle.
enum class LinkState : std::int32_t {
    Idle = 0,          // not linked
    TestStarted = 1,   // the measure dialog is ready, or a test command was sent
    ResultStored = 2,  // a result has just been stored
    Linked = 4,        // linked: the main view reads the frames
    PollPending = 5,   // a link check waits for the analyzer's answer
};

// The presence check run on every frame against the link state.
enum class PresenceOutcome {
    Nothing,
    Answering,  // a link check is pending and the frame is "i7"
    Connected,  // linked and the frame is "i7..." or exactly "END\r"
};

PresenceOutcome CheckPresence(LinkState linkState, const char* frame);
