/*
 * Decodes the analyzer's text lines into frames and turns a result value into what the station
 * shows. DecodeBreathFrame picks the kind from the head of the line and fills just the fields of
 * that kind, reading a result through LeadingNumber. EvaluateBreathResult then grades or formats
 * such a value. The functions keep no state, so they can be called in any order.
 */
#include "breath/measure/breath_protocol.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

bool StartsWith(std::string_view line, std::string_view head) {
    // substr clamps the length, so a line shorter than the head compares unequal.
    return line.substr(0, head.size()) == head;
}

int UnitIndexOf(char letter) {
    switch (letter) {
        case 'B':
            return 0;
        case 'M':
            return 1;
        case 'G':
            return 2;
        default:
            return -1;
    }
}

std::string_view FieldFrom(std::string_view line, std::size_t offset) {
    // substr throws when the offset lies past the end; a short line gives an empty field instead.
    return line.size() > offset ? line.substr(offset) : std::string_view();
}

}  // namespace

float LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    // The cast matters: isspace and isdigit are undefined for negative char values.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    const std::size_t start = i;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the point count, so ".5" and "5." pass while "-" and "." give 0.
    // Past this check the number has at least one character, which front() below needs.
    if (mantissa == 0) {
        return 0.0f;  // only decimal numbers count: no "inf", "nan" or hex
    }
    // The end moves past the exponent only when it has digits: "1.5e+" reads as 1.5.
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() > 0) {
            end = i;
        }
    }
    // from_chars: the decimal point is '.' whatever the locale.
    double value = 0;
    const std::string_view number = text.substr(start, end - start);
    // from_chars accepts a leading minus but no plus.
    const char* first = number.data() + (number.front() == '+' ? 1 : 0);
    std::from_chars(first, number.data() + number.size(), value);
    return static_cast<float>(value);
}

BreathFrame DecodeBreathFrame(std::string_view line) {
    line = line.substr(0, kMaxFrameText);
    BreathFrame frame;
    if (StartsWith(line, "U/") && line.size() >= 3 && UnitIndexOf(line[2]) >= 0) {
        frame.kind = BreathFrameKind::Unit;
        frame.unitIndex = UnitIndexOf(line[2]);
    } else if (StartsWith(line, "INI")) {
        frame.kind = BreathFrameKind::Ini;
        frame.text = std::string(FieldFrom(line, 4));
    } else if (StartsWith(line, "STA")) {
        frame.kind = BreathFrameKind::Sta;
    } else if (StartsWith(line, "BRE")) {
        frame.kind = BreathFrameKind::Bre;
    } else if (StartsWith(line, "RES")) {
        frame.kind = BreathFrameKind::Res;
        frame.value = LeadingNumber(FieldFrom(line, 7));
    } else if (StartsWith(line, "END")) {
        frame.kind = BreathFrameKind::End;
    }
    return frame;
}

BreathEvaluation EvaluateBreathResult(float value, int mode, float low, float high, int unitIndex) {
    BreathEvaluation evaluation;
    if (mode == kFastMode) {
        // A value equal to a threshold takes the higher level: with low 1 and high 2, 1 gives
        // level 1 and 2 gives level 2.
        evaluation.level = value < low ? 0 : (value < high ? 1 : 2);
        evaluation.text = kLevelTexts[evaluation.level];
        return evaluation;
    }
    // The unit comes from the analyzer's own line; any other index shows no unit.
    const char* unit = unitIndex >= 0 && unitIndex < 3 ? kUnitTexts[unitIndex] : "";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %s", static_cast<double>(value), unit);
    evaluation.text = text;
    return evaluation;
}

const char* ModeName(int mode) {
    return kModeNames[mode == kFastMode ? 0 : 1];
}

std::string ThresholdText(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return text;
}
