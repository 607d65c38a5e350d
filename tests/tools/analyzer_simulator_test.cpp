/*
 * Drives the simulator on a made-up clock, so sequences lasting seconds of simulated time run
 * without waiting. Commands go in through Receive with a time, and RunUntil then jumps from one
 * due time to the next, collecting what is sent. The tests check the answers, their timing, the
 * cycling of results and the idle reports, and then the script parser and the command line. Times
 * passed to one simulator must not go backwards, since its queue and idle clock are kept in that
 * same time.
 */
#include "tools/analyzer_sim/analyzer_simulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tools/analyzer_sim/sim_options.h"

namespace {

using Timed = std::pair<std::int64_t, std::string>;

// Everything the simulator sends from `fromMs` up to `untilMs`, with the times it falls due.
std::vector<Timed> RunUntil(AnalyzerSimulator& simulator, std::int64_t fromMs,
                            std::int64_t untilMs) {
    std::vector<Timed> sent;
    std::int64_t now = fromMs;
    // The bound ends the loop even if the simulator keeps naming a due time that never moves past
    // untilMs.
    for (int guard = 0; guard < 1000; ++guard) {
        for (std::string& bytes : simulator.TakeDue(now)) {
            sent.emplace_back(now, std::move(bytes));
        }
        // Asked after TakeDue, because sending the last queued line can restart the idle clock and
        // so change the next due time.
        const std::int64_t next = simulator.NextDueMs();
        if (next > untilMs) {
            break;
        }
        // An overdue item must not turn the clock back, so the later of the two times is kept.
        now = std::max(now, next);
    }
    return sent;
}

std::vector<std::string> LinesOnly(const std::vector<Timed>& sent) {
    std::vector<std::string> lines;
    for (const Timed& t : sent) {
        lines.push_back(t.second);
    }
    return lines;
}

// An idle interval of 0 switches idle reports off. Without that, a run up to 100000 ms would
// collect END lines that have nothing to do with the command under test.
SimulatorOptions Quick(bool breath = false) {
    SimulatorOptions options;
    options.breath = breath;
    options.pauseMs = 100;
    options.idleEndMs = 0;
    return options;
}

// Uses a new simulator per call, so result cycles and half-received input do not carry over from
// one case to the next.
std::vector<std::string> Answer(const SimulatorOptions& options, const std::string& command) {
    AnalyzerSimulator simulator(options, 0);
    simulator.Receive(command, 0);
    return LinesOnly(RunUntil(simulator, 0, 100000));
}

TEST(AnalyzerSimulator, AnswersEachCommand) {
    SimulatorOptions hash = Quick();
    hash.hashProbe = true;
    using Lines = std::vector<std::string>;
    const struct {
        const char* name;
        SimulatorOptions options;
        std::string command;
        Lines lines;
    } cases[] = {
        {"probe", Quick(), "$i0000\r\n", {"$i7\r\n"}},
        {"probe with '#'", hash, "$i0000\r\n", {"#"}},
        {"start",
         Quick(),
         "$STARTVARNOLT\r\n",
         {"$CAL\r\n", "$WAI\r\n", "$STA\r\n", "$TRI\r\n", "$BRE\r\n", "$R:0.045 H R\r\n",
          "$END\r\n"}},
        {"fast start",
         Quick(),
         "$FASTVARNOLT\r\n",
         {"$STA\r\n", "$BRE\r\n", "$R:PASS\r\n", "$END\r\n"}},
        {"stop", Quick(), "$STOPVARNOLT\r\n", {"$END\r\n"}},
        {"release", Quick(), "$U0000\r\n", {}},
        {"noise before the '$'", Quick(), "\x01\xff$i0000\r\n", {"$i7\r\n"}},
        {"LF only", Quick(), "$i0000\n", {"$i7\r\n"}},
        {"no line end yet", Quick(), "$i0000", {}},
        {"unknown command", Quick(), "$STARTVARNOLTX\r\n", {}},
        {"other station's command", Quick(), "$RECALL\r\n", {}},
        {"recall", Quick(true), "$RECALL\r\n", {"$U/M\r\n"}},
        {"breath start",
         Quick(true),
         "$START\r\n",
         {"$INI READY\r\n", "$STA\r\n", "$BRE\r\n", "$RES    0.045\r\n", "$END\r\n"}},
        {"probe to the older analyzer", Quick(true), "$i0000\r\n", {}},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, as all cases share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Answer(c.options, c.command), c.lines);
    }
}

TEST(AnalyzerSimulator, LinesOfATestComeOnePauseApart) {
    AnalyzerSimulator simulator(Quick(), 1000);
    simulator.Receive("$STARTVARNOLT\r\n", 1000);
    std::vector<std::int64_t> times;
    for (const Timed& t : RunUntil(simulator, 1000, 100000)) {
        times.push_back(t.first);
    }
    // The first line also waits one pause: a command at 1000 with a pause of 100 gives 1100, and
    // the seventh line falls due at 1700.
    EXPECT_EQ(times, (std::vector<std::int64_t>{1100, 1200, 1300, 1400, 1500, 1600, 1700}));
}

TEST(AnalyzerSimulator, CommandArrivingInPiecesIsOneCommand) {
    AnalyzerSimulator simulator(Quick(), 0);
    EXPECT_TRUE(simulator.Receive("$i00", 0).empty());
    // The second piece completes the first command and leaves "$i0" in the buffer. Receive returns
    // the finished line with its '$' but without the line end, and the unfinished rest gets no
    // answer.
    EXPECT_EQ(simulator.Receive("00\r\n$i0", 0), std::vector<std::string>{"$i0000"});
    EXPECT_EQ(LinesOnly(RunUntil(simulator, 0, 1000)), std::vector<std::string>{"$i7\r\n"});
}

TEST(AnalyzerSimulator, StopCutsATestShortAndAProbeIsAnsweredDuringOne) {
    AnalyzerSimulator simulator(Quick(), 0);
    simulator.Receive("$STARTVARNOLT\r\n", 0);
    // CAL falls due at 100 and WAI at 200. STA at 300 is still queued when the probe arrives at
    // 250.
    EXPECT_EQ(LinesOnly(RunUntil(simulator, 0, 250)),
              (std::vector<std::string>{"$CAL\r\n", "$WAI\r\n"}));
    simulator.Receive("$i0000\r\n", 250);
    // The probe's answer is due at 250 itself, ahead of the queued STA, and the running test goes
    // on afterwards.
    EXPECT_EQ(LinesOnly(RunUntil(simulator, 250, 250)), std::vector<std::string>{"$i7\r\n"});
    EXPECT_EQ(LinesOnly(RunUntil(simulator, 250, 320)), std::vector<std::string>{"$STA\r\n"});
    simulator.Receive("$STOPVARNOLT\r\n", 320);
    // TRI was due at 400 and is dropped along with the lines after it. What remains is the END
    // queued by the stop command, due at 420.
    EXPECT_EQ(LinesOnly(RunUntil(simulator, 320, 100000)), std::vector<std::string>{"$END\r\n"});
}

TEST(AnalyzerSimulator, ResultsCycleSeparatelyForValuesAndVerdicts) {
    SimulatorOptions options = Quick();
    // The simulator splits this list into the values 0.045 H R and 12.34 L M and the verdicts FAIL
    // and PASS. Each kind keeps its own position, so the third start wraps round to 0.045 H R
    // whatever the fast starts have used.
    options.results = {"0.045 H R", "FAIL", "12.34 L M", "PASS"};
    AnalyzerSimulator simulator(options, 0);
    std::vector<std::string> results;
    std::int64_t now = 0;
    for (const char* command : {"$STARTVARNOLT\r\n", "$FASTVARNOLT\r\n", "$STARTVARNOLT\r\n",
                                "$FASTVARNOLT\r\n", "$STARTVARNOLT\r\n", "$FASTVARNOLT\r\n"}) {
        simulator.Receive(command, now);
        for (const Timed& t : RunUntil(simulator, now, now + 10000)) {
            if (t.second.starts_with("$R:")) {
                results.push_back(t.second);
            }
        }
        // Moves on by the whole window just run, so the next command finds the previous test
        // finished.
        now += 10000;
    }
    EXPECT_EQ(results,
              (std::vector<std::string>{"$R:0.045 H R\r\n", "$R:FAIL\r\n", "$R:12.34 L M\r\n",
                                        "$R:PASS\r\n", "$R:0.045 H R\r\n", "$R:FAIL\r\n"}));
}

TEST(AnalyzerSimulator, IdleReportsStopAfterReleaseUntilTheStationSpeaks) {
    SimulatorOptions options = Quick();
    options.idleEndMs = 1000;
    AnalyzerSimulator simulator(options, 0);
    // The report at 1000 sets the next one for 2000, and that one sets 3000, which lies beyond
    // this run.
    EXPECT_EQ(RunUntil(simulator, 0, 2500),
              (std::vector<Timed>{{1000, "$END\r\n"}, {2000, "$END\r\n"}}));
    // No idle report in the middle of a test; the clock starts again after its END.
    simulator.Receive("$FASTVARNOLT\r\n", 2500);
    // The four lines fall due at 2600, 2700, 2800 and 2900. The report that was waiting for 3000
    // gives way to a clock restarted from the END at 2900, hence 3900 below.
    EXPECT_EQ(LinesOnly(RunUntil(simulator, 2500, 3000)),
              (std::vector<std::string>{"$STA\r\n", "$BRE\r\n", "$R:PASS\r\n", "$END\r\n"}));
    EXPECT_EQ(RunUntil(simulator, 3000, 4500), (std::vector<Timed>{{3900, "$END\r\n"}}));

    simulator.Receive("$U0000\r\n", 5000);
    // With nothing queued and the simulator quiet, there is no next time at all, so a caller has
    // nothing to wake up for.
    EXPECT_EQ(simulator.NextDueMs(), AnalyzerSimulator::kNever);
    EXPECT_TRUE(RunUntil(simulator, 5000, 60000).empty());
    simulator.Receive("$i0000\r\n", 60000);
    // The probe ends the quiet state. Its answer goes out at 60000, and the idle interval of 1000
    // is counted from there.
    EXPECT_EQ(RunUntil(simulator, 60000, 61500),
              (std::vector<Timed>{{60000, "$i7\r\n"}, {61000, "$END\r\n"}}));
}

TEST(AnalyzerSimulator, OlderProtocolTakesUnitAndValueFromTheResultEntry) {
    SimulatorOptions options = Quick(true);
    // The middle entry has no unit letter, so the unit line falls back to M while the value is
    // still 1.5.
    options.results = {"0.100 G", "1.5", "0.020 B"};
    AnalyzerSimulator simulator(options, 0);
    std::vector<std::string> lines;
    std::int64_t now = 0;
    for (int test = 0; test < 3; ++test) {
        // RECALL reads the current entry without using it up and START moves on to the next, so
        // both lines of a round come from the same entry.
        for (const char* command : {"$RECALL\r\n", "$START\r\n"}) {
            simulator.Receive(command, now);
            for (const Timed& t : RunUntil(simulator, now, now + 10000)) {
                if (t.second.starts_with("$U/") || t.second.starts_with("$RES")) {
                    lines.push_back(t.second);
                }
            }
            now += 10000;
        }
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"$U/G\r\n", "$RES    0.100\r\n", "$U/M\r\n",
                                        "$RES    1.5\r\n", "$U/B\r\n", "$RES    0.020\r\n"}));
}

TEST(AnalyzerScript, ParsesDelaysTextsAndRawBytes) {
    std::vector<ScriptLine> lines;
    std::string error;
    // The doubled backslashes are C++ escaping: the parser sees \x41, which it turns into the
    // letter A. The comment and the blank line yield no entries, which leaves five.
    ASSERT_TRUE(
        ParseScript("; a test that times out\r\n"
                    "\n"
                    "200 CAL\n"
                    "  0 TIM\\x41\n"
                    "50 !#\n"
                    "10 !$R:0.0\\r\\n\n"
                    "5 R:1.000 H Z",
                    lines, error))
        << error;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].delayMs, 200);
    EXPECT_EQ(lines[0].bytes, "$CAL\r\n");
    EXPECT_EQ(lines[1].bytes, "$TIMA\r\n");
    EXPECT_EQ(lines[2].bytes, "#");
    EXPECT_EQ(lines[3].bytes, "$R:0.0\r\n");
    EXPECT_EQ(lines[4].delayMs, 5);
    EXPECT_EQ(lines[4].bytes, "$R:1.000 H Z\r\n");  // the last line needs no line end

    // In order: no delay, no text after the delay, no gap after the delay, a minus sign where a
    // digit is needed, an unknown escape, and a hex escape with one digit instead of two.
    for (const char* bad : {"CAL\n", "100\n", "100CAL\n", "-5 CAL\n", "10 bad\\q\n", "10 \\x4\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseScript(bad, lines, error));
        EXPECT_NE(error.find("line 1"), std::string::npos);
    }
}

TEST(AnalyzerScript, PlaysInPlaceOfATest) {
    SimulatorOptions options = Quick();
    std::string error;
    ASSERT_TRUE(ParseScript("200 CAL\n0 !#\n300 R:FAIL\n", options.script, error));
    AnalyzerSimulator simulator(options, 0);
    simulator.Receive("$STARTVARNOLT\r\n", 0);
    // Delays add up from the command at 0: 200, then 200 + 0, then 200 + 300 = 500. The raw '#'
    // goes out without '$' or line end, and no END is added because the script has none.
    EXPECT_EQ(RunUntil(simulator, 0, 100000),
              (std::vector<Timed>{{200, "$CAL\r\n"}, {200, "#"}, {500, "$R:FAIL\r\n"}}));
}

TEST(SimulatorCommandLine, ReadsOptions) {
    ScratchFolder folder;
    const std::string script = folder.path() + "play.txt";
    std::ofstream(script) << "100 STA\n";
    // Mixes both ways of giving a value, "--port=7" and "--pause" followed by "50". The two
    // --result options are expected to add up, with the comma separating entries and the space
    // after it dropped.
    const char* argv[] = {"analyzer_sim",    "--folder",     "/tmp/ports", "--port=7", "--result",
                          "0.045 H R, FAIL", "--result",     "PASS",       "--pause",  "50",
                          "--idle-end=0",    "--hash-probe", "--breath",   "--quiet",  "--script",
                          script.c_str()};
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(std::size(argv), argv, options, error)) << error;
    EXPECT_EQ(options.folder, "/tmp/ports");
    EXPECT_EQ(options.port, 7);
    EXPECT_EQ(options.simulator.results, (std::vector<std::string>{"0.045 H R", "FAIL", "PASS"}));
    EXPECT_EQ(options.simulator.pauseMs, 50);
    EXPECT_EQ(options.simulator.idleEndMs, 0);
    EXPECT_TRUE(options.simulator.hashProbe);
    EXPECT_TRUE(options.simulator.breath);
    EXPECT_TRUE(options.quiet);
    ASSERT_EQ(options.simulator.script.size(), 1u);
    EXPECT_EQ(options.simulator.script[0].bytes, "$STA\r\n");
}

TEST(SimulatorCommandLine, RefusesBadOptions) {
    // Covers a port of zero, trailing letters after a number, a negative pause, a missing value, a
    // value that is not a number, an unknown option and a script that cannot be read.
    const std::vector<std::vector<const char*>> cases = {
        {"analyzer_sim", "--port", "0"},
        {"analyzer_sim", "--port", "5x"},
        {"analyzer_sim", "--pause", "-1"},
        {"analyzer_sim", "--pause"},
        {"analyzer_sim", "--idle-end=abc"},
        {"analyzer_sim", "--colour"},
        {"analyzer_sim", "--script", "/nonexistent/script"},
    };
    for (const auto& argv : cases) {
        SCOPED_TRACE(argv.back());
        ProgramOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
