/*
 * Turns the analyzer's text frames into kinds, display texts, state marks and results, and judges
 * which frames prove that it is present. ClassifyFrame looks at the start of a frame; a Result
 * frame then goes to DecodeResultFrame, which reads fixed positions and whose outcome feeds the
 * display text, background and unit code. CheckPresence works apart from that path and depends on
 * the link state as well as the frame. The functions keep no state between calls: what must last,
 * such as the marks or the previous unit code, is passed in by the caller.
 */
#include "qervo/analyzer/wire_protocol.h"

#include <charconv>
#include <cstring>

namespace {

// The frame's text length; bytes past it are never looked at.
std::size_t FrameLength(const char* frame) {
    // A frame without a terminator is allowed as long as kMaxFrameText bytes can be read.
    return strnlen(frame, kMaxFrameText);
}

bool BeginsWith(const char* frame, std::size_t length, const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    // The length is tested first, so a frame shorter than the prefix, such as "EN" against "END",
    // is refused without comparing bytes past its end.
    return length >= prefixLength && std::memcmp(frame, prefix, prefixLength) == 0;
}

struct CodedKind {
    const char* code;
    FrameKind kind;
};

// The three-letter codes in the order the classifier tries them after "END" and "R:".
constexpr CodedKind kCodedKinds[] = {
    {"CAL", FrameKind::Calibration}, {"WAI", FrameKind::Wait},
    {"STA", FrameKind::Blow},        {"TRI", FrameKind::Trigger},
    {"BRE", FrameKind::Analyzing},   {"TIM", FrameKind::TimeOut},
    {"FLO", FrameKind::Flow},        {"BAT", FrameKind::BatteryError},
    {"SEN", FrameKind::SensorError}, {"SYS", FrameKind::SystemError},
    {"MOD", FrameKind::ModuleError}, {"TEM", FrameKind::TemperatureError},
    {"OPT", FrameKind::Option},
};

// A letter's position is its unit code and the index into kUnitTexts: 'R' is 0, 'P' is 2, 'Z' is
// 5. Changing the order here means changing that table too.
constexpr char kUnitLetters[kUnitCount + 1] = "RGPMUZ";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the longest prefix of `text` (from `start`) that forms a decimal
// number: sign, digits, point, exponent. 0 when there is none.
std::size_t DecimalNumberLength(const char* text, std::size_t start) {
    // No bound is needed for the scan: the text must end in a zero byte, which matches none of the
    // tests and stops each loop.
    std::size_t i = start;
    if (text[i] == '+' || text[i] == '-') {
        ++i;
    }
    std::size_t digits = 0;
    while (IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (text[i] == '.') {
        ++i;
        while (IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // A sign or a point alone is no number, while ".5" and "5." both are, each with length 2.
    if (digits == 0) {
        return 0;
    }
    // An exponent counts only when at least one digit follows it.
    if (text[i] == 'e' || text[i] == 'E') {
        // Looks ahead with a second index, so an incomplete exponent is left out: "1.5e" and
        // "1.5e+" give 3, "1.5e2" gives 5.
        std::size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') {
            ++j;
        }
        if (IsDigit(text[j])) {
            while (IsDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i - start;
}

}  // namespace

// The first matching prefix wins and the rest of the frame is not looked at, so "END" counts as
// Ready with or without a line end. CheckPresence is stricter about that line.
FrameKind ClassifyFrame(const char* frame) {
    const std::size_t length = FrameLength(frame);
    if (BeginsWith(frame, length, "END")) {
        return FrameKind::Ready;
    }
    if (BeginsWith(frame, length, "R:")) {
        return FrameKind::Result;
    }
    for (const CodedKind& coded : kCodedKinds) {
        if (BeginsWith(frame, length, coded.code)) {
            return coded.kind;
        }
    }
    if (BeginsWith(frame, length, "i7")) {
        return FrameKind::PresenceReply;
    }
    return FrameKind::Ignored;
}

const char* FrameDisplayText(FrameKind kind) {
    switch (kind) {
        case FrameKind::Ready:
            return "Ready";
        case FrameKind::Calibration:
            return "CALIBRATION";
        case FrameKind::Wait:
            return "WAIT";
        case FrameKind::Blow:
            return "BLOW";
        case FrameKind::Trigger:
            return "TRIGGER";
        case FrameKind::Analyzing:
            return "ANALYZING";
        case FrameKind::TimeOut:
            return "OUT";
        case FrameKind::Flow:
            return "FLOW";
        case FrameKind::BatteryError:
            return "BAT ERR";
        case FrameKind::SensorError:
            return "SENSOR ERR";
        case FrameKind::SystemError:
            return "SYSTEM ERR";
        case FrameKind::ModuleError:
            return "MODULE ERR";
        case FrameKind::TemperatureError:
            return "TEMP ERR";
        case FrameKind::Option:
            return "OPTION";
        case FrameKind::Result:
        case FrameKind::PresenceReply:
        case FrameKind::Ignored:
            // These kinds have no fixed text, so callers must be ready for a null pointer; a
            // result's text comes from ResultDisplayText.
            return nullptr;
    }
    return nullptr;
}

StateMarkEffect StateMarkEffectOf(FrameKind kind) {
    constexpr MarkChange U = MarkChange::Unchanged;
    constexpr MarkChange On = MarkChange::On;
    constexpr MarkChange Off = MarkChange::Off;
    switch (kind) {
        case FrameKind::Ready:
            return {On, Off, Off, Off};
        case FrameKind::Result:
            return {Off, Off, Off, On};
        case FrameKind::Blow:
            return {Off, On, Off, Off};
        case FrameKind::Trigger:
            // Turns on the blowing mark and leaves the others as they were, unlike the Blow frame,
            // which also clears them.
            return {U, On, U, U};
        case FrameKind::Analyzing:
            return {Off, Off, On, Off};
        default:
            // Kinds without a case of their own, such as Wait, Flow and the error frames, leave
            // the marks of the previous frame standing.
            return {U, U, U, U};
    }
}

void ApplyStateMarkEffect(const StateMarkEffect& effect, StateMarks& marks) {
    auto apply = [](MarkChange change, bool& mark) {
        if (change != MarkChange::Unchanged) {
            mark = change == MarkChange::On;
        }
    };
    apply(effect.ready, marks.ready);
    apply(effect.blowing, marks.blowing);
    apply(effect.analyzing, marks.analyzing);
    apply(effect.completion, marks.completion);
}

// Expects a frame already classified as Result, since the "R:" at positions 0 and 1 is skipped
// unchecked. "R:12.34 H P" gives the value 12.34, the flag 'H' at position 8 and the unit 'P' at
// position 10, which is code 2. Positions 7 and 9 are not read.
DecodedResult DecodeResultFrame(const char* frame) {
    DecodedResult result;
    const std::size_t length = FrameLength(frame);
    if (length >= 6 && std::memcmp(frame + 2, "PASS", 4) == 0) {
        result.kind = ResultKind::Verdict;
        result.verdict = Verdict::Pass;
        return result;
    }
    if (length >= 6 && std::memcmp(frame + 2, "FAIL", 4) == 0) {
        result.kind = ResultKind::Verdict;
        result.verdict = Verdict::Fail;
        return result;
    }
    result.kind = ResultKind::Value;
    // The value text is positions 2 to 6, cut short where the frame ends.
    for (std::size_t i = 2; i < 7 && i < length; ++i) {
        result.valueText[i - 2] = frame[i];
    }
    result.value = DecimalPrefixValue(result.valueText);
    // A frame that ends early gives 0 for the missing letter, so "R:5" still yields its value,
    // without flag or unit.
    result.flagLetter = length > 8 ? frame[8] : 0;
    result.unitLetter = length > 10 ? frame[10] : 0;
    // The test for 0 matters: strchr would find the string's terminator and give 6, one past the
    // last unit letter.
    const char* unit =
        result.unitLetter != 0 ? std::strchr(kUnitLetters, result.unitLetter) : nullptr;
    if (unit != nullptr) {
        result.unitCode = static_cast<int>(unit - kUnitLetters);
        result.unitText = kUnitTexts[result.unitCode];
    }
    return result;
}

// A verdict, or a value whose unit letter is missing or unknown, keeps the earlier unit: after
// code 2, a value in 'M' gives 3 and a PASS leaves 2.
int UnitCodeAfter(const DecodedResult& result, int previousCode) {
    return result.kind == ResultKind::Value && result.unitCode >= 0 ? result.unitCode
                                                                    : previousCode;
}

const char* ResultDisplayText(const DecodedResult& result) {
    if (result.kind == ResultKind::Verdict) {
        return result.verdict == Verdict::Pass ? "PASS" : "FAIL";
    }
    // Points into `result`, so the text is valid only as long as that object lives and stays
    // unchanged.
    return result.valueText;
}

// Reads the number at the start of the text and ignores what follows: " 3.2x" gives 3.2. Text
// without a number gives 0.0, which the caller cannot tell from a measured zero.
double DecimalPrefixValue(const char* text) {
    std::size_t start = 0;
    while (text[start] == ' ' || text[start] == '\t' || text[start] == '\n' ||
           text[start] == '\v' || text[start] == '\f' || text[start] == '\r') {
        ++start;
    }
    const std::size_t length = DecimalNumberLength(text, start);
    if (length == 0) {
        return 0.0;
    }
    // from_chars takes no leading '+'.
    const char* first = text + start;
    const char* last = first + length;
    if (*first == '+') {
        ++first;
    }
    double value = 0.0;
    // from_chars does not depend on the locale, so the point is the decimal separator on every
    // station. The length found above also keeps out words it would accept, such as "inf".
    std::from_chars(first, last, value);
    return value;
}

std::optional<Rgb> ResultBackground(const DecodedResult& result) {
    if (result.kind == ResultKind::Verdict) {
        // A failed verdict shares the colour of a high value; a passed one has no background of
        // its own.
        return result.verdict == Verdict::Fail ? std::optional<Rgb>(kHighBackground) : std::nullopt;
    }
    if (result.flagLetter == 'H') {
        return kHighBackground;
    }
    if (result.flagLetter == 'L') {
        return kLowBackground;
    }
    return std::nullopt;
}

PresenceOutcome CheckPresence(LinkState linkState, const char* frame) {
    const std::size_t length = FrameLength(frame);
    const bool presenceReply = BeginsWith(frame, length, "i7");
    if (linkState == LinkState::PollPending) {
        // During a poll a ready line is not enough: only the presence reply shows that the probe
        // was answered.
        return presenceReply ? PresenceOutcome::Answering : PresenceOutcome::Nothing;
    }
    if (linkState == LinkState::Linked) {
        // The line must be exactly these four bytes, so "END" without the carriage return, or with
        // a line feed after it, does not count.
        const bool readyLine = length == 4 && std::memcmp(frame, "END\r", 4) == 0;
        return presenceReply || readyLine ? PresenceOutcome::Connected : PresenceOutcome::Nothing;
    }
    // In the remaining states, such as a test under way, no frame counts as an answer to a link
    // check.
    return PresenceOutcome::Nothing;
}
