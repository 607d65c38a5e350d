#pragma once
// The analyzer's side of the serial conversation, without any device: command
// bytes go in, lines come out at the times the analyzer would send them. Time
// is given by the caller in milliseconds so that tests can step it.
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// One line of a played script: sent `delayMs` after the line before it.
struct ScriptLine {
    int delayMs = 0;
    std::string bytes;  // exactly what goes on the wire
};

struct SimulatorOptions {
    bool breath = false;               // the older station's protocol
    int pauseMs = 600;                 // between the lines of a test
    int idleEndMs = 3000;              // "$END\r\n" while idle; 0 = never
    bool hashProbe = false;            // answer the probe with the single byte '#'
    std::vector<std::string> results;  // value texts ("0.045 H R") and verdicts ("PASS"); cycled
    std::vector<ScriptLine> script;    // when not empty, played in place of a test's lines
};

class AnalyzerSimulator {
  public:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    AnalyzerSimulator(SimulatorOptions options, std::int64_t nowMs);

    // Takes bytes from the station; returns the complete command lines among
    // them (without '\r\n'), for the log.
    std::vector<std::string> Receive(std::string_view bytes, std::int64_t nowMs);
    // The output that is due at `nowMs`, each entry one line's bytes, in order.
    std::vector<std::string> TakeDue(std::int64_t nowMs);
    // When the next output falls due; kNever when nothing will come unasked.
    std::int64_t NextDueMs() const;

  private:
    struct Pending {
        std::int64_t dueMs;
        std::string bytes;
    };

    void HandleCommand(const std::string& command, std::int64_t nowMs);
    void HandleQervoCommand(const std::string& command, std::int64_t nowMs);
    void HandleBreathCommand(const std::string& command, std::int64_t nowMs);
    // Replaces whatever was still to come with `lines`, one pause apart.
    void Play(const std::vector<std::string>& lines, std::int64_t nowMs);
    void PlayScript(std::int64_t nowMs);
    void SendNow(std::string bytes, std::int64_t nowMs);
    std::string NextValueResult();
    std::string NextVerdict();
    std::string NextBreathEntry();
    void RestartIdleClock(std::int64_t fromMs);

    SimulatorOptions options_;
    std::string input_;
    std::deque<Pending> pending_;
    std::int64_t nextIdleEndMs_ = kNever;
    bool quiet_ = false;  // released: no idle reports until the station speaks again
    std::vector<std::string> valueResults_;
    std::vector<std::string> verdicts_;
    std::size_t nextValue_ = 0;
    std::size_t nextVerdict_ = 0;
};

// "$" + text + "\r\n", the shape of every analyzer line.
std::string AnalyzerLine(std::string_view text);

// Reads a script: one "<delay ms> <text>" a line; the text is sent as an
// analyzer line, or, when it begins with '!', as the bytes after the '!'.
// Escapes \r \n \t \\ and \xHH are decoded. Blank lines and lines starting
// with ';' are skipped. False with `error` set on a malformed line.
bool ParseScript(std::string_view text, std::vector<ScriptLine>& lines, std::string& error);

// The unit line of the older protocol for a result entry "<value> [B|M|G]".
std::string BreathUnitLine(std::string_view entry);
