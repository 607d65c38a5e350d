/*
 * Imitates an analyzer on a clock supplied by the caller: it never reads the time or waits.
 * Receive collects bytes into lines and hands commands to one of two protocol handlers, which
 * queue answers in pending_ with the time each falls due. TakeDue then removes what is due, and
 * NextDueMs tells the caller when to come back. The code relies on pending_ being sorted by due
 * time, so each way of adding to it keeps that order. When the queue is empty and the station has
 * not released the analyzer, an END is sent at each idle interval.
 */
#include "tools/analyzer_sim/analyzer_simulator.h"

#include <algorithm>
#include <utility>

namespace {

// A station that sends no line end must not make the buffer grow without end.
constexpr std::size_t kMaxInput = 4096;

const std::vector<std::string> kDefaultValueResults = {"0.045 H R"};
const std::vector<std::string> kDefaultVerdicts = {"PASS"};
const std::vector<std::string> kDefaultBreathResults = {"0.045 M"};

bool IsVerdict(const std::string& entry) {
    return entry == "PASS" || entry == "FAIL";
}

// Leading spaces are skipped, so "0.045 H R" gives "0.045". Text that is empty or all spaces gives
// an empty view. The view points into the caller's text and must not outlive it.
std::string_view FirstToken(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find(' ', start);
    return text.substr(start, end == std::string_view::npos ? end : end - start);
}

// Trailing spaces are ignored, so "0.100 G " gives "G". A text of one word is returned whole,
// which is why callers must check that the result really is a unit.
std::string_view LastToken(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) {
        return {};
    }
    const std::size_t space = text.find_last_of(' ', end);
    const std::size_t start = space == std::string_view::npos ? 0 : space + 1;
    return text.substr(start, end + 1 - start);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Returns false on an unknown or incomplete escape, and out then holds what was decoded up to that
// point.
bool DecodeEscapes(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps on to the character after the backslash. A backslash at the very end has none and
        // is refused.
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // Here i is at the 'x', so both digits must lie within the text. For \x41 the byte
                // is 4 * 16 + 1 = 65, the letter A.
                if (i + 2 >= text.size()) {
                    return false;
                }
                const int high = HexDigit(text[i + 1]);
                const int low = HexDigit(text[i + 2]);
                if (high < 0 || low < 0) {
                    return false;
                }
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

std::string AnalyzerLine(std::string_view text) {
    std::string line = "$";
    line += text;
    line += "\r\n";
    return line;
}

// Returns the text without '$' and line end, because Play adds those.
std::string BreathUnitLine(std::string_view entry) {
    const std::string_view unit = LastToken(entry);
    if (unit == "B" || unit == "M" || unit == "G") {
        return "U/" + std::string(unit);
    }
    return "U/M";
}

AnalyzerSimulator::AnalyzerSimulator(SimulatorOptions options, std::int64_t nowMs)
    : options_(std::move(options)) {
    // The breath protocol has no verdict answers, so there even PASS or FAIL is kept as a value.
    for (const std::string& entry : options_.results) {
        (IsVerdict(entry) && !options_.breath ? verdicts_ : valueResults_).push_back(entry);
    }
    // Neither list may stay empty: the position in each is taken modulo its size, and a size of 0
    // would divide by zero.
    if (valueResults_.empty()) {
        valueResults_ = options_.breath ? kDefaultBreathResults : kDefaultValueResults;
    }
    if (verdicts_.empty()) {
        verdicts_ = kDefaultVerdicts;
    }
    RestartIdleClock(nowMs);
}

std::vector<std::string> AnalyzerSimulator::Receive(std::string_view bytes, std::int64_t nowMs) {
    std::vector<std::string> commands;
    // Input is kept between calls, so a command may arrive in pieces and one call may complete
    // several.
    input_.append(bytes);
    std::size_t end;
    while ((end = input_.find('\n')) != std::string::npos) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Whatever came before the '$' is line noise.
        const std::size_t dollar = line.find('$');
        // A line without '$' is not acted on but is still returned to the caller, as are unknown
        // commands.
        if (dollar != std::string::npos) {
            HandleCommand(line.substr(dollar + 1), nowMs);
        }
        commands.push_back(std::move(line));
    }
    // Complete lines are already gone, so this measures just the unfinished rest. It is dropped
    // whole, and input starts afresh with the next bytes.
    if (input_.size() > kMaxInput) {
        input_.clear();
    }
    return commands;
}

std::vector<std::string> AnalyzerSimulator::TakeDue(std::int64_t nowMs) {
    std::vector<std::string> due;
    // Looking at the front is enough because the queue is sorted by due time.
    while (!pending_.empty() && pending_.front().dueMs <= nowMs) {
        due.push_back(std::move(pending_.front().bytes));
        const std::int64_t sentAt = pending_.front().dueMs;
        pending_.pop_front();
        if (pending_.empty()) {
            // Counts from the time the last line was due, not from the time of this call, so a
            // late call does not push the next idle report back.
            RestartIdleClock(sentAt);
        }
    }
    if (pending_.empty() && !quiet_ && nextIdleEndMs_ <= nowMs) {
        due.push_back(AnalyzerLine("END"));
        // Reports missed while the loop was held up are not made up afterwards.
        RestartIdleClock(nowMs);
    }
    return due;
}

// Queued lines hide the idle clock: no idle report falls due while a test is still running.
std::int64_t AnalyzerSimulator::NextDueMs() const {
    if (!pending_.empty()) {
        return pending_.front().dueMs;
    }
    return quiet_ ? kNever : nextIdleEndMs_;
}

void AnalyzerSimulator::RestartIdleClock(std::int64_t fromMs) {
    nextIdleEndMs_ = options_.idleEndMs > 0 ? fromMs + options_.idleEndMs : kNever;
}

// Cleared before the command is handled, because the release command sets it again. An unknown
// command also ends the quiet state.
void AnalyzerSimulator::HandleCommand(const std::string& command, std::int64_t nowMs) {
    quiet_ = false;
    if (options_.breath) {
        HandleBreathCommand(command, nowMs);
    } else {
        HandleQervoCommand(command, nowMs);
    }
    // If answers are queued, TakeDue restarts the clock when the last one goes out.
    if (pending_.empty()) {
        RestartIdleClock(nowMs);
    }
}

void AnalyzerSimulator::HandleQervoCommand(const std::string& command, std::int64_t nowMs) {
    if (command == "i0000") {
        // Goes through SendNow rather than Play, so a probe during a test does not cut the test
        // short.
        SendNow(options_.hashProbe ? "#" : AnalyzerLine("i7"), nowMs);
    } else if (command == "STARTVARNOLT") {
        // A script replaces the whole built-in sequence, and the result cycle does not advance
        // while it is in use.
        if (!options_.script.empty()) {
            PlayScript(nowMs);
        } else {
            Play({"CAL", "WAI", "STA", "TRI", "BRE", "R:" + NextValueResult(), "END"}, nowMs);
        }
    } else if (command == "FASTVARNOLT") {
        if (!options_.script.empty()) {
            PlayScript(nowMs);
        } else {
            Play({"STA", "BRE", "R:" + NextVerdict(), "END"}, nowMs);
        }
    } else if (command == "STOPVARNOLT") {
        Play({"END"}, nowMs);
    } else if (command == "U0000") {
        // Released: the analyzer stops what it was doing and keeps still.
        Play({}, nowMs);
        quiet_ = true;
    }
}

void AnalyzerSimulator::HandleBreathCommand(const std::string& command, std::int64_t nowMs) {
    // The position is not advanced here, so a RECALL and the START after it use the same entry:
    // "0.100 G" gives the unit G and then the value 0.100.
    const std::string& entry = valueResults_[nextValue_ % valueResults_.size()];
    if (command == "RECALL") {
        Play({BreathUnitLine(entry)}, nowMs);
    } else if (command == "START") {
        if (!options_.script.empty()) {
            PlayScript(nowMs);
            return;
        }
        // The value starts at the eighth character of the line.
        const std::string result = "RES    " + std::string(FirstToken(entry));
        ++nextValue_;
        Play({"INI READY", "STA", "BRE", result, "END"}, nowMs);
    }
}

void AnalyzerSimulator::Play(const std::vector<std::string>& lines, std::int64_t nowMs) {
    // Answers already due stay; the rest of an earlier sequence is dropped.
    std::erase_if(pending_, [nowMs](const Pending& p) { return p.dueMs > nowMs; });
    // Each due time builds on the one before. With a pause of 100, a command at 1000 has its lines
    // due at 1100, 1200 and so on. An empty list queues nothing and so just cancels the running
    // sequence.
    std::int64_t due = nowMs;
    for (const std::string& text : lines) {
        due += options_.pauseMs;
        pending_.push_back({due, AnalyzerLine(text)});
    }
}

void AnalyzerSimulator::PlayScript(std::int64_t nowMs) {
    // Drops the rest of an earlier sequence as Play does, which also keeps the queue sorted when
    // the new lines are appended.
    std::erase_if(pending_, [nowMs](const Pending& p) { return p.dueMs > nowMs; });
    std::int64_t due = nowMs;
    for (const ScriptLine& line : options_.script) {
        // A negative delay counts as 0, as it would otherwise put a line before its predecessor
        // and break the order.
        due += std::max(0, line.delayMs);
        pending_.push_back({due, line.bytes});
    }
}

void AnalyzerSimulator::SendNow(std::string bytes, std::int64_t nowMs) {
    // Inserts after the answers that are due by now and before the later ones. The queue stays
    // sorted, and two probes at the same time are answered in the order they came.
    const auto at = std::find_if(pending_.begin(), pending_.end(),
                                 [nowMs](const Pending& p) { return p.dueMs > nowMs; });
    pending_.insert(at, {nowMs, std::move(bytes)});
}

std::string AnalyzerSimulator::NextValueResult() {
    // The position keeps growing and the modulo wraps it: with two entries, positions 0, 1, 2 pick
    // the first, the second and the first again.
    return valueResults_[nextValue_++ % valueResults_.size()];
}

std::string AnalyzerSimulator::NextVerdict() {
    return verdicts_[nextVerdict_++ % verdicts_.size()];
}

// Stops at the first bad line and names it in error. The lines parsed before it stay in lines, so
// a caller must look at the return value.
bool ParseScript(std::string_view text, std::vector<ScriptLine>& lines, std::string& error) {
    lines.clear();
    int lineNumber = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so error messages match the
        // numbering of the script text.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == ';') {
            continue;
        }
        line.remove_prefix(start);
        std::size_t digits = 0;
        int delay = 0;
        // Reading stops once the delay reaches 1000000, so it cannot exceed 9999999 and int does
        // not overflow. For 12345678 the loop ends after 1234567, and the 8 left over fails the
        // separator check below.
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' &&
               delay < 1000000) {
            delay = delay * 10 + (line[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits >= line.size() || (line[digits] != ' ' && line[digits] != '\t')) {
            error = "line " + std::to_string(lineNumber) + ": expected \"<delay ms> <text>\"";
            return false;
        }
        // One separator is removed. Further spaces belong to the text and are sent.
        std::string_view body = line.substr(digits + 1);
        // A leading '!' marks raw bytes, sent without the added '$' and line end. It is tested
        // before decoding, so \x21 still gives a literal '!' at the start of a normal line.
        const bool raw = !body.empty() && body.front() == '!';
        if (raw) {
            body.remove_prefix(1);
        }
        std::string decoded;
        if (!DecodeEscapes(body, decoded)) {
            error = "line " + std::to_string(lineNumber) + ": bad escape";
            return false;
        }
        lines.push_back({delay, raw ? decoded : AnalyzerLine(decoded)});
    }
    return true;
}
