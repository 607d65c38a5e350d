/*
 * Turns argv into a ProgramOptions in one pass from left to right. Each recognised option writes
 * straight into its field, so a later --port replaces an earlier one, while --result adds to the
 * list already there. Numbers are range-checked by ParseNumber, result lists are split by
 * AppendResults, and a script file is read at once and handed to ParseScript. The first error ends
 * the pass with a message, and whatever was stored before it stays in the caller's options.
 */
#include "tools/analyzer_sim/sim_options.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// from_chars takes neither a leading blank nor a plus sign, and the end check refuses leftovers,
// so "", "5x" and " 5" all fail, as does a number too large for int. `value` is written only on
// success, so a refused text leaves the default in place.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// "0.045 H R,FAIL" -> two entries; blanks around an entry are kept out.
void AppendResults(std::string_view list, std::vector<std::string>& results) {
    while (true) {
        // Without a comma this is npos, and substr then takes the rest of the list as the last
        // entry.
        const std::size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        const std::size_t first = entry.find_first_not_of(' ');
        // Entries that are empty or all blanks are dropped: "PASS, ,FAIL," gives two results, and
        // an empty list adds none.
        if (first != std::string_view::npos) {
            // A non-blank character is known to exist here, so the search from the back cannot
            // fail. For " PASS " the first is at 1 and the last at 4, giving a length of 4.
            entry = entry.substr(first, entry.find_last_not_of(' ') - first + 1);
            results.emplace_back(entry);
        }
        if (comma == std::string_view::npos) {
            return;
        }
        list.remove_prefix(comma + 1);
    }
}

bool ReadScript(const std::string& path, std::vector<ScriptLine>& lines, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read script " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string parseError;
    if (!ParseScript(text.str(), lines, parseError)) {
        error = path + ": " + parseError;
        return false;
    }
    // An empty script means "no script" to the simulator, which would then play its own lines; a
    // file of nothing but comments is therefore reported instead.
    if (lines.empty()) {
        error = path + ": no lines to play";
        return false;
    }
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, ProgramOptions& options,
                      std::string& error) {
    // One hour in milliseconds, the upper limit for both --pause and --idle-end.
    constexpr int kMaxMs = 3600000;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        std::string value;
        bool hasValue = false;
        // Only arguments with two dashes are split, and at the first '=', so a value may itself
        // contain one: "--folder=a=b" gives "a=b".
        if (const std::size_t equals = arg.find('=');
            arg.starts_with("--") && equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        // Advances the loop's own index when the value is a separate argument, so that "--port 7"
        // does not meet "7" again as an option. It must be called at most once per option.
        // "--folder=" counts as having a value, the empty one, which main treats like no folder
        // given.
        const auto takeValue = [&]() {
            if (!hasValue && i + 1 < argc) {
                value = argv[++i];
                hasValue = true;
            }
            if (!hasValue) {
                error = std::string(name) + " needs a value";
            }
            return hasValue;
        };
        // Returns false so that a branch can set the message and leave in one statement.
        const auto badValue = [&]() {
            error = "bad value for " + std::string(name) + ": " + value;
            return false;
        };

        // Help does not end the pass: an error in a later argument still makes the call fail, and
        // main then prints that error instead of plain help.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--breath") {
            options.simulator.breath = true;
        } else if (name == "--hash-probe") {
            options.simulator.hashProbe = true;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--folder") {
            if (!takeValue()) {
                return false;
            }
            options.folder = value;
        } else if (name == "--usb-serial") {
            if (!takeValue()) {
                return false;
            }
            options.usbSerial = value;
        } else if (name == "--port") {
            if (!takeValue()) {
                return false;
            }
            if (!ParseNumber(value, 1, 9999, options.port)) {
                return badValue();
            }
        } else if (name == "--pause") {
            if (!takeValue()) {
                return false;
            }
            // 0 is allowed and leaves no pause between the lines.
            if (!ParseNumber(value, 0, kMaxMs, options.simulator.pauseMs)) {
                return badValue();
            }
        } else if (name == "--idle-end") {
            if (!takeValue()) {
                return false;
            }
            if (!ParseNumber(value, 0, kMaxMs, options.simulator.idleEndMs)) {
                return badValue();
            }
        } else if (name == "--result") {
            if (!takeValue()) {
                return false;
            }
            // Appending makes "--result PASS --result FAIL" the same as "--result PASS,FAIL".
            AppendResults(value, options.simulator.results);
        } else if (name == "--script") {
            if (!takeValue()) {
                return false;
            }
            if (!ReadScript(value, options.simulator.script, error)) {
                return false;
            }
        } else {
            // Quotes the argument as typed, with any "=value" part, and also catches words without
            // dashes.
            error = "unknown option " + std::string(arg);
            return false;
        }
    }
    return true;
}

// The defaults quoted here (5, 600, 3000) are repeated by hand from ProgramOptions and
// SimulatorOptions and must be changed with them. The text ends in a newline because main adds
// none.
const char* UsageText() {
    return "usage: analyzer_sim [options]\n"
           "Plays a breath-alcohol analyzer on a pseudo-terminal entered as COM<n>\n"
           "in a STATION_PORTS folder.\n"
           "  --folder DIR      STATION_PORTS folder (default: $STATION_PORTS, else a new one)\n"
           "  --port N          port number of the entry COM<N> (default 5)\n"
           "  --usb-serial TEXT the bridge's USB serial number, as the system would report it\n"
           "  --result LIST     results to give, cycled: value texts such as \"0.045 H R\"\n"
           "                    and verdicts PASS / FAIL, comma-separated or repeated;\n"
           "                    with --breath: \"<value> [B|M|G]\" (unit of the recall answer)\n"
           "  --pause MS        pause between the lines of a test (default 600)\n"
           "  --idle-end MS     \"$END\" report while idle every MS ms, 0 = off (default 3000)\n"
           "  --hash-probe      answer the probe with the single byte '#'\n"
           "  --script FILE     lines to play at each start in place of a test's own:\n"
           "                    \"<delay ms> <text>\" sends $<text>\\r\\n, \"<delay ms> "
           "!<bytes>\"\n"
           "                    sends the bytes as they are; escapes \\r \\n \\t \\\\ \\xHH\n"
           "  --breath          speak the older station's protocol ($RECALL, $START)\n"
           "  --quiet           no traffic log\n";
}
