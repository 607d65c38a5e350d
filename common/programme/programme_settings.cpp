/*
 * Turns the text of PROGRAMME.CFG into a ProgrammeSettings, or into a refusal that carries its
 * reason. LoadProgrammeSettings opens the file, reads it whole, has ParseProgrammeSettings
 * interpret the text and checks the file's mode last. The parser looks up each line's key in a
 * table whose reader checks the value and stores it. Keys the text doesn't name keep the defaults
 * of the struct.
 */
#include "common/programme/programme_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>

#include "common/programme/pin_hash.h"
#include "platform/safe_file.h"

namespace {

// The result is a view into the caller's text and must not outlive it. Stripping '\r' lets files
// with CRLF line ends parse the same; text of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole text must be the number: "15 min", "1.5", "+5" and an empty value all fail, as does a
// number too large for int. `value` is written only on success.
bool WholeNumber(std::string_view text, int low, int high, int& value) {
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool Decimal(std::string_view text, double low, double high, double& value) {
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars also accepts "inf" and "nan". A NaN would slip through both range comparisons,
    // since each is false for it, so finiteness is tested separately.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed) ||
        parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool YesNo(std::string_view text, bool& value) {
    if (text == "yes") {
        value = true;
        return true;
    }
    if (text == "no") {
        value = false;
        return true;
    }
    return false;
}

using KeyReader = std::function<bool(std::string_view, ProgrammeSettings&)>;

// Each key with its reader and what a valid value looks like.
const std::map<std::string_view, std::pair<KeyReader, const char*>>& Keys() {
    // Built once, at the first call. The second text of each pair completes the parser's message
    // "<key> must be ...", so it has to agree with the limits its reader enforces.
    static const std::map<std::string_view, std::pair<KeyReader, const char*>> keys = {
        {"confirmation_level",
         {[](std::string_view v, ProgrammeSettings& s) {
              // The setting is an optional, which can't be handed over as a double&, so the number
              // passes through a local.
              double level = 0;
              if (!Decimal(v, 0.000001, 1000.0, level)) {
                  return false;
              }
              s.confirmationLevel = level;
              return true;
          },
          "a number above 0"}},
        {"wait_minutes",
         {[](std::string_view v, ProgrammeSettings& s) {
              return WholeNumber(v, 0, 24 * 60, s.waitMinutes);
          },
          "whole minutes, 0 to 1440"}},
        {"window_minutes",
         {[](std::string_view v, ProgrammeSettings& s) {
              return WholeNumber(v, 1, 24 * 60, s.windowMinutes);
          },
          "whole minutes, 1 to 1440"}},
        {"check_interval_days",
         {[](std::string_view v, ProgrammeSettings& s) {
              return WholeNumber(v, 1, 3660, s.checkIntervalDays);
          },
          "whole days, 1 to 3660"}},
        {"check_after_positive",
         {[](std::string_view v, ProgrammeSettings& s) { return YesNo(v, s.checkAfterPositive); },
          "yes or no"}},
        {"tolerance",
         {[](std::string_view v, ProgrammeSettings& s) {
              return Decimal(v, 0.0, 1000.0, s.toleranceAbsolute);
          },
          "a number, 0 or more"}},
        {"tolerance_percent",
         {[](std::string_view v, ProgrammeSettings& s) {
              return Decimal(v, 0.0, 100.0, s.tolerancePercent);
          },
          "a percentage, 0 to 100"}},
        {"warning_days",
         {[](std::string_view v, ProgrammeSettings& s) {
              return WholeNumber(v, 0, 3660, s.warningDays);
          },
          "whole days, 0 to 3660"}},
        {"technician_pin",
         {[](std::string_view v, ProgrammeSettings& s) {
              if (!IsPinHash(std::string(v))) {
                  return false;
              }
              s.pinHash = std::string(v);
              return true;
          },
          "a PIN hash as the programme_pin tool prints it"}},
    };
    return keys;
}

// Reads at most `maxBytes` + 1 bytes of `fd`; false when there are more, or on
// a read error (errno says which).
bool ReadBounded(int fd, std::size_t maxBytes, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal arrived before any byte was read; the read is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Tested after the append, so `text` stays longer than `maxBytes` on this path.
        // LoadProgrammeSettings relies on that to tell an oversized file from a read error.
        if (text.size() > maxBytes) {
            errno = EFBIG;
            return false;
        }
    }
}

}  // namespace

// Works on a local copy, so a refused text leaves `settings` untouched. A key given twice takes
// its last value.
bool ParseProgrammeSettings(const std::string& text, ProgrammeSettings& settings,
                            std::string& error) {
    ProgrammeSettings parsed;
    std::string_view rest = text;
    int lineNumber = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trimmed(rest.substr(0, end));
        // A last line without '\n' is still parsed: find gives npos, the line takes all that is
        // left, and `rest` becomes empty to end the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // The first '=' divides the line, and any later one belongs to the value. A '#' after a
        // value is not a comment: "wait_minutes = 15 # short" is refused.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = where + "not of the form key = value";
            return false;
        }
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        const auto found = Keys().find(key);
        if (found == Keys().end()) {
            error = where + "unknown key \"" + std::string(key.substr(0, 40)) + "\"";
            return false;
        }
        if (!found->second.first(value, parsed)) {
            error = where + std::string(key) + " must be " + found->second.second;
            return false;
        }
    }
    // Checked after the last line because the two keys may come in either order, and defaults
    // count too: wait_minutes = 30 alone is refused, as the window is then still 30.
    if (parsed.windowMinutes <= parsed.waitMinutes) {
        error = "window_minutes must be longer than wait_minutes";
        return false;
    }
    settings = parsed;
    return true;
}

ProgrammeLoad LoadProgrammeSettings(const std::string& folder) {
    ProgrammeLoad load;
    const std::string path = folder + kProgrammeFileName;
    PlainFileRead read;
    const int fd = OpenPlainFile(path, read);
    if (fd < 0) {
        if (read.error == PlainFileError::Missing) {
            return load;  // no programme: off
        }
        load.state = ProgrammeFileState::Refused;
        load.message = path + " " + PlainFileCause(read, kMaxProgrammeFileBytes);
        return load;
    }
    // The mode and the bytes come from one open file: nothing can be put in
    // its place between the two.
    struct stat info {};
    const bool statted = fstat(fd, &info) == 0;
    std::string text;
    const bool whole = statted && ReadBounded(fd, kMaxProgrammeFileBytes, text);
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    close(fd);
    auto refuse = [&](const std::string& why) {
        load.state = ProgrammeFileState::Refused;
        load.message = path + ": " + why + "\nThe testing programme is off until this is mended.";
        return load;
    };
    if (!whole) {
        return refuse(text.size() > kMaxProgrammeFileBytes
                          ? "larger than " + std::to_string(kMaxProgrammeFileBytes) + " bytes"
                          : std::string(std::strerror(readError)));
    }
    std::string error;
    if (!ParseProgrammeSettings(text, load.settings, error)) {
        return refuse(error);
    }
    // Only parsing tells whether a hash is present, so this comes last. Mode 0640 leaves the group
    // read bit and is refused, 0600 leaves nothing; without a hash 0644 is accepted. load.settings
    // is already filled here, so callers must go by the state.
    if (!load.settings.pinHash.empty() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return refuse(
            "it holds the technician PIN's hash and other users can read it "
            "(make it readable by its owner alone: chmod 600)");
    }
    load.state = ProgrammeFileState::On;
    return load;
}
