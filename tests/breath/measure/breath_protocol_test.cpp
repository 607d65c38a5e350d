// The analyzer's lines, the grading of results, and port names.
#include <gtest/gtest.h>

#include "breath/measure/breath_port_search.h"
#include "breath/measure/breath_protocol.h"

namespace {

// Feeds tables of inputs to the line decoder, the grading and the port name parser, and compares
// the results field by field. The functions under test are called directly with plain values, with
// no station or port open, so the cases do not depend on one another. Rows differ by small steps,
// such as one character or one thousandth, to pin down where a result changes.
struct LineCase {
    const char* line;
    BreathFrameKind kind;
    int unitIndex;
    const char* text;
    float value;
};

TEST(BreathProtocol, EveryKindOfLine) {
    // Numbers are read as far as they make sense: "1e" gives 1 and "-1.5e-1kg" gives -0.15, while
    // "inf" and "0x10" give 0. The text of an INI line keeps its carriage return when there is a
    // word before it.
    const LineCase cases[] = {
        {"U/B\r", BreathFrameKind::Unit, 0, "", 0},
        {"U/M", BreathFrameKind::Unit, 1, "", 0},
        {"U/G anything", BreathFrameKind::Unit, 2, "", 0},
        {"U/X\r", BreathFrameKind::Other, 0, "", 0},
        {"u/M\r", BreathFrameKind::Other, 0, "", 0},
        {"INI WARM UP\r", BreathFrameKind::Ini, 0, "WARM UP\r", 0},
        {"INI", BreathFrameKind::Ini, 0, "", 0},
        {"INI\r", BreathFrameKind::Ini, 0, "", 0},
        {"STA\r", BreathFrameKind::Sta, 0, "", 0},
        {"BRE\r", BreathFrameKind::Bre, 0, "", 0},
        {"RES    0.045\r", BreathFrameKind::Res, 0, "", 0.045f},
        {"RES xyz  -1.5e-1kg", BreathFrameKind::Res, 0, "", -0.15f},
        {"RES    .5", BreathFrameKind::Res, 0, "", 0.5f},
        {"RES    1e", BreathFrameKind::Res, 0, "", 1.0f},
        {"RES    inf", BreathFrameKind::Res, 0, "", 0},
        {"RES    0x10", BreathFrameKind::Res, 0, "", 0},
        {"RES 0.1", BreathFrameKind::Res, 0, "", 0},  // seven characters: no value
        {"RES12", BreathFrameKind::Res, 0, "", 0},
        {"END\r", BreathFrameKind::End, 0, "", 0},
        {"ENDX", BreathFrameKind::End, 0, "", 0},
        {"EN", BreathFrameKind::Other, 0, "", 0},
        {"", BreathFrameKind::Other, 0, "", 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const BreathFrame frame = DecodeBreathFrame(c.line);
        EXPECT_EQ(frame.kind, c.kind);
        EXPECT_EQ(frame.unitIndex, c.unitIndex);
        EXPECT_EQ(frame.text, c.text);
        EXPECT_FLOAT_EQ(frame.value, c.value);
    }
    // The value starts at the eighth character, whatever comes before it.
    EXPECT_FLOAT_EQ(DecodeBreathFrame("RES 0.12").value, 2.0f);
}

// One grading call and its expected outcome. Mode 0 gives a word and a level from 0 to 2; the
// other modes listed give the number with three decimals and its unit, with level -1.
struct GradeCase {
    float value;
    int mode;
    float low, high;
    int unit;
    const char* text;
    int level;
};

TEST(BreathProtocol, ResultsAreGradedByModeAtAndAroundBothThresholds) {
    // Both thresholds are inclusive: 0.05 is already Low and 0.2 already Hi. With low at 0.3 and
    // high at 0.05, a value of 0.1 still gives "0", so the low threshold decides first. Mode 7 is
    // treated like mode 1.
    const GradeCase cases[] = {
        {0.049f, 0, 0.05f, 0.2f, 1, "0", 0},
        {0.05f, 0, 0.05f, 0.2f, 1, "Low", 1},
        {0.1f, 0, 0.05f, 0.2f, 1, "Low", 1},
        {0.199f, 0, 0.05f, 0.2f, 1, "Low", 1},
        {0.2f, 0, 0.05f, 0.2f, 1, "Hi", 2},
        {0.201f, 0, 0.05f, 0.2f, 1, "Hi", 2},
        // Low above high: level 1 never occurs.
        {0.1f, 0, 0.3f, 0.05f, 0, "0", 0},
        {0.3f, 0, 0.3f, 0.05f, 0, "Hi", 2},
        {0.045f, 1, 0.05f, 0.2f, 1, "0.045 mg/l", -1},
        {0.0f, 1, 0.05f, 0.2f, 0, "0.000 %BAC", -1},
        {0.1f, 1, 0.05f, 0.2f, 2, "0.100 g/l", -1},
        {0.1f, 7, 0.05f, 0.2f, 1, "0.100 mg/l", -1},
    };
    for (const GradeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const BreathEvaluation evaluation =
            EvaluateBreathResult(c.value, c.mode, c.low, c.high, c.unit);
        EXPECT_EQ(evaluation.text, c.text);
        EXPECT_EQ(evaluation.level, c.level);
    }
    EXPECT_STREQ(ModeName(0), "Fast");
    EXPECT_STREQ(ModeName(1), "Normal");
}

TEST(BreathProtocol, PortNamesGiveZeroBasedIndexes) {
    // The index is the number less one and does not go below zero, so COM0 and a bare COM both
    // give 0, the same as COM1.
    EXPECT_EQ(BreathPortIndexFromName("COM3"), 2);
    EXPECT_EQ(BreathPortIndexFromName("COM1"), 0);
    EXPECT_EQ(BreathPortIndexFromName("COM0"), 0);
    EXPECT_EQ(BreathPortIndexFromName("COM12"), 11);
    EXPECT_EQ(BreathPortIndexFromName("xCOM7"), 6);
    // A broken match does not test its last letter again as a first one.
    EXPECT_EQ(BreathPortIndexFromName("COCOM7"), std::nullopt);
    EXPECT_EQ(BreathPortIndexFromName("COM"), 0);
    EXPECT_EQ(BreathPortIndexFromName("ttyUSB0"), std::nullopt);
    // One character ahead of COM is accepted, as in xCOM7, but ten are too many and give no port.
    EXPECT_EQ(BreathPortIndexFromName("0123456789COM4"), std::nullopt);
}

}  // namespace
