/*
 * Checks how frames from the analyzer are read: first sorted into a kind by their leading bytes,
 * then, for results, decoded into a value or verdict with its unit and colour. The kind also moves
 * the state marks, and the frame together with the link state decides the presence check. Most
 * cases are tables, run through a buffer with stale bytes after the terminator, so reading past a
 * frame's end would show.
 */
#include "qervo/analyzer/wire_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// A frame as the serial module hands it over: a 256-byte buffer, zero-terminated,
// with whatever an earlier, longer frame left behind after the terminator.
struct FrameBuffer {
    char bytes[256];
    // The text may be at most 255 bytes, since its terminator must fit too; nothing checks this.
    // The X filling stands for the stale bytes, and it is neither a flag nor a unit letter that
    // the decoder knows.
    explicit FrameBuffer(const std::string& text) {
        std::memset(bytes, 'X', sizeof bytes);
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = 0;
    }
};

// One frame with everything derived from it. No background means that no flag applied, and an
// empty unit text means an unknown unit or a verdict.
struct DecodeCase {
    std::string frame;
    ResultKind kind;
    std::string display;
    std::optional<Rgb> background;
    std::string unitText;
    int unitCodeAfter;  // starting from a previous unit code of 2
    double value;
};

TEST(ResultDecoding, FramesGiveDisplayBackgroundUnitAndValue) {
    const std::optional<Rgb> none;
    // In "R:0.045 H R\r" the value is the five characters at positions 2 to 6, the flag letter is
    // at 8 and the unit letter at 10. H and L choose the background and R, G, P, M, U and Z the
    // unit; a flag and a unit are judged separately, so one may be unknown while the other counts.
    const DecodeCase cases[] = {
        {"R:PASS\r", ResultKind::Verdict, "PASS", none, "", 2, 0.0},
        {"R:FAIL\r", ResultKind::Verdict, "FAIL", kHighBackground, "", 2, 0.0},
        {"R:PASSED and more", ResultKind::Verdict, "PASS", none, "", 2, 0.0},
        {"R:0.045 H R\r", ResultKind::Value, "0.045", kHighBackground, "%BAC", 0, 0.045},
        {"R:12.34 L M\r", ResultKind::Value, "12.34", kLowBackground, "mg/L", 3, 12.34},
        {"R:0.000 Z Z\r", ResultKind::Value, "0.000", none, "ug/100mL", 5, 0.0},
        {"R:0.100 Q G\r", ResultKind::Value, "0.100", none, "g/L", 1, 0.1},
        {"R:0.200 H P\r", ResultKind::Value, "0.200", kHighBackground, "o/oo", 2, 0.2},
        {"R:150.0 L U\r", ResultKind::Value, "150.0", kLowBackground, "ug/L", 4, 150.0},
        // An unknown unit letter shows no unit and keeps the previous code.
        {"R:0.045 H X\r", ResultKind::Value, "0.045", kHighBackground, "", 2, 0.045},
        // Lower-case letters are unknown.
        {"R:0.045 h r\r", ResultKind::Value, "0.045", none, "", 2, 0.045},
        // Shorter than 11 bytes: no flag, no unit; the value text takes the CR.
        {"R:0.04\r", ResultKind::Value, "0.04\r", none, "", 2, 0.04},
        // The frame ends before position 10: the unit is unknown.
        {"R:0.045 H", ResultKind::Value, "0.045", kHighBackground, "", 2, 0.045},
        // The value text stops at the frame's end, never at stale buffer bytes.
        {"R:7", ResultKind::Value, "7", none, "", 2, 7.0},
        {"R:", ResultKind::Value, "", none, "", 2, 0.0},
        // Not a number: value 0, the five characters shown as received.
        {"R:ABCDE H M\r", ResultKind::Value, "ABCDE", kHighBackground, "mg/L", 3, 0.0},
        {"R:  1.5 L R\r", ResultKind::Value, "  1.5", kLowBackground, "%BAC", 0, 1.5},
        {"R:1.5xx L R\r", ResultKind::Value, "1.5xx", kLowBackground, "%BAC", 0, 1.5},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.frame);
        const FrameBuffer frame(c.frame);
        const DecodedResult result = DecodeResultFrame(frame.bytes);
        EXPECT_EQ(result.kind, c.kind);
        // The display keeps the characters as received, with leading spaces or trailing letters,
        // while the number is converted apart from it: "1.5xx" is shown whole and counts as 1.5.
        EXPECT_EQ(ResultDisplayText(result), c.display);
        EXPECT_EQ(ResultBackground(result), c.background);
        EXPECT_EQ(std::string(result.unitText), c.unitText);
        // Starting from 2 shows whether an unknown unit leaves the previous code alone. The P row
        // can't tell the two apart, as its own code is 2 as well.
        EXPECT_EQ(UnitCodeAfter(result, 2), c.unitCodeAfter);
        EXPECT_DOUBLE_EQ(result.value, c.value);
    }
}

TEST(ResultDecoding, VerdictsAndLetters) {
    EXPECT_EQ(DecodeResultFrame("R:FAIL").verdict, Verdict::Fail);
    EXPECT_EQ(DecodeResultFrame("R:PASS").verdict, Verdict::Pass);
    const DecodedResult value = DecodeResultFrame("R:0.045 H R\r");
    // The letters are kept as sent, beside the code derived from them: R gives unit code 0, which
    // is a real unit and not a sign of none.
    EXPECT_EQ(value.flagLetter, 'H');
    EXPECT_EQ(value.unitLetter, 'R');
    EXPECT_EQ(value.unitCode, 0);
}

// The longest leading part that forms a decimal number counts, and 0 is the answer when there is
// none. An exponent needs a digit: "1e+x" falls back to 1. Unlike strtod, the conversion takes no
// hexadecimal, infinity or nan, so "0x10" ends after the first 0.
TEST(DecimalConversion, StopsAtTheFirstCharacterThatCannotContinue) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"0.045", 0.045}, {" \t2.5", 2.5}, {"-0.50", -0.5}, {"+3", 3.0},    {".5", 0.5},
        {"5.", 5.0},      {"1e2", 100.0},  {"1e", 1.0},     {"1e+x", 1.0},  {"2E-1", 0.2},
        {"abc", 0.0},     {"", 0.0},       {"-", 0.0},      {".", 0.0},     {"1.2.3", 1.2},
        {"0x10", 0.0},    {"inf", 0.0},    {"nan", 0.0},    {"12,5", 12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(DecimalPrefixValue(c.text), c.value);
    }
}

// Three leading bytes decide for most kinds and two for "R:" and "i7"; what follows them doesn't
// matter, so "ENDX" is still Ready. Case and leading spaces do matter, and a frame shorter than
// its prefix is ignored.
TEST(FrameClassification, FirstBytesDecideInOrder) {
    const struct {
        const char* frame;
        FrameKind kind;
        const char* display;
    } cases[] = {
        {"END\r", FrameKind::Ready, "Ready"},
        {"END", FrameKind::Ready, "Ready"},
        {"ENDING", FrameKind::Ready, "Ready"},
        {"ENDX", FrameKind::Ready, "Ready"},
        {"R:0.045 H R\r", FrameKind::Result, nullptr},
        {"R:", FrameKind::Result, nullptr},
        {"CALX", FrameKind::Calibration, "CALIBRATION"},
        {"WAI\r", FrameKind::Wait, "WAIT"},
        {"STA\r", FrameKind::Blow, "BLOW"},
        {"TRIGGER", FrameKind::Trigger, "TRIGGER"},
        {"BRE\r", FrameKind::Analyzing, "ANALYZING"},
        {"TIM\r", FrameKind::TimeOut, "OUT"},
        {"FLO\r", FrameKind::Flow, "FLOW"},
        {"BAT\r", FrameKind::BatteryError, "BAT ERR"},
        {"SEN\r", FrameKind::SensorError, "SENSOR ERR"},
        {"SYS\r", FrameKind::SystemError, "SYSTEM ERR"},
        {"MOD\r", FrameKind::ModuleError, "MODULE ERR"},
        {"TEM\r", FrameKind::TemperatureError, "TEMP ERR"},
        {"OPT\r", FrameKind::Option, "OPTION"},
        {"i7\r", FrameKind::PresenceReply, nullptr},
        {"end\r", FrameKind::Ignored, nullptr},
        {"EN", FrameKind::Ignored, nullptr},
        {"R", FrameKind::Ignored, nullptr},
        {"r:PASS", FrameKind::Ignored, nullptr},
        {" END", FrameKind::Ignored, nullptr},
        {"", FrameKind::Ignored, nullptr},
        {"XYZ", FrameKind::Ignored, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const FrameBuffer frame(c.frame);
        const FrameKind kind = ClassifyFrame(frame.bytes);
        EXPECT_EQ(kind, c.kind);
        // Null means that the kind has no fixed text: a result shows its own value, and presence
        // replies and ignored frames show nothing from here.
        const char* display = FrameDisplayText(kind);
        // Compared as strings, since two char pointers would compare by address and a std::string
        // can't be made from null.
        EXPECT_EQ(display == nullptr ? std::string("(none)") : std::string(display),
                  c.display == nullptr ? std::string("(none)") : std::string(c.display));
    }
}

TEST(FrameClassification, EmptyFrameWithStaleBytesIsIgnored) {
    char frame[256];
    // Copies six bytes, the terminator included; the next line then ends the frame at its first
    // byte, with "END\r" still lying behind it. Code that skipped the terminator would take this
    // for Ready or Connected.
    std::memcpy(frame, "XEND\r", 6);
    frame[0] = 0;
    EXPECT_EQ(ClassifyFrame(frame), FrameKind::Ignored);
    EXPECT_EQ(CheckPresence(LinkState::Linked, frame), PresenceOutcome::Nothing);
}

// The frames are applied to one set of marks in the order of a test, so each expectation depends
// on the calls before it.
TEST(StateMarks, TypicalTestMovesTheMarks) {
    StateMarks marks;
    // Gives the marks as four letters in the order ready, blowing, analyzing, completion, with a
    // dash for one that is off.
    const auto after = [&marks](const char* frame) {
        ApplyStateMarkEffect(StateMarkEffectOf(ClassifyFrame(frame)), marks);
        return std::string{marks.ready ? 'R' : '-', marks.blowing ? 'B' : '-',
                           marks.analyzing ? 'A' : '-', marks.completion ? 'C' : '-'};
    };
    EXPECT_EQ(after("END\r"), "R---");
    // Calibration and wait frames leave the marks alone, so the analyzer stays ready through them.
    EXPECT_EQ(after("CAL\r"), "R---");
    EXPECT_EQ(after("WAI\r"), "R---");
    EXPECT_EQ(after("STA\r"), "-B--");
    EXPECT_EQ(after("BRE\r"), "--A-");
    // A trigger sets Blowing and leaves the other marks as they were.
    EXPECT_EQ(after("TRI\r"), "-BA-");
    // A result clears the three other marks and sets completion, which then outlasts a time-out
    // and an unknown frame until the next END.
    EXPECT_EQ(after("R:0.045 H R\r"), "---C");
    EXPECT_EQ(after("TIM\r"), "---C");
    EXPECT_EQ(after("garbage"), "---C");
    EXPECT_EQ(after("END\r"), "R---");
}

TEST(PresenceCheck, DependsOnLinkStateAndFrame) {
    // While a poll is pending, a frame that begins with "i7" is an answer, whatever follows. Once
    // linked, END counts just as the exact frame "END\r": without the CR, or with a second one, it
    // does nothing. In the other states listed the same frames have no effect.
    const struct {
        LinkState linkState;
        const char* frame;
        PresenceOutcome outcome;
    } cases[] = {
        {LinkState::PollPending, "i7\r", PresenceOutcome::Answering},
        {LinkState::PollPending, "i7", PresenceOutcome::Answering},
        {LinkState::PollPending, "i7xyz", PresenceOutcome::Answering},
        {LinkState::PollPending, "END\r", PresenceOutcome::Nothing},
        {LinkState::PollPending, "i", PresenceOutcome::Nothing},
        {LinkState::Linked, "i7\r", PresenceOutcome::Connected},
        {LinkState::Linked, "END\r", PresenceOutcome::Connected},
        {LinkState::Linked, "END", PresenceOutcome::Nothing},
        {LinkState::Linked, "ENDX", PresenceOutcome::Nothing},
        {LinkState::Linked, "END\r\r", PresenceOutcome::Nothing},
        {LinkState::Linked, "I7\r", PresenceOutcome::Nothing},
        {LinkState::Linked, "", PresenceOutcome::Nothing},
        {LinkState::Idle, "i7\r", PresenceOutcome::Nothing},
        {LinkState::TestStarted, "i7\r", PresenceOutcome::Nothing},
        {LinkState::TestStarted, "END\r", PresenceOutcome::Nothing},
        {LinkState::ResultStored, "END\r", PresenceOutcome::Nothing},
        {static_cast<LinkState>(3), "i7\r", PresenceOutcome::Nothing},  // no step sets 3
    };
    for (const auto& c : cases) {
        // The same frame appears under several states, so the trace names the state's number too.
        SCOPED_TRACE(std::string(c.frame) + " in state " +
                     std::to_string(static_cast<int>(c.linkState)));
        const FrameBuffer frame(c.frame);
        EXPECT_EQ(CheckPresence(c.linkState, frame.bytes), c.outcome);
    }
}

}  // namespace
