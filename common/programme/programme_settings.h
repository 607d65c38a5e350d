#pragma once
// PROGRAMME.CFG: the site's testing programme, one "key = value" a line in
// the station folder. Without the file the programme is off and the station
// runs as it always has. Blank lines and lines starting with '#' are skipped;
// every other line must be a known key with a valid value, or the whole file
// is refused (and the programme left off) with the line and the reason.
//
//   confirmation_level   = 0.02     reading at or above which a case opens
//                                   (default: the station's low threshold;
//                                   a Fast FAIL or a Breath level above 0
//                                   always counts)
//   wait_minutes         = 15       no confirmation test before this
//   window_minutes       = 30       a confirmation test after this is late
//   check_interval_days  = 30       days between accuracy checks
//   check_after_positive = yes      a confirmed positive makes a check due
//   tolerance            = 0.005    a check passes within this of the
//   tolerance_percent    = 5        reference, or this percentage of it,
//                                   whichever is larger
//   warning_days         = 7        the status bar warns this long ahead
//   technician_pin       = pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>
//
// A file that holds the PIN's hash must be readable by its owner alone
// (chmod 600): a hash others can read can be guessed at offline.
#include <optional>
#include <string>

inline constexpr char kProgrammeFileName[] = "PROGRAMME.CFG";
// Far more than any programme file needs; a longer one is refused unread.
inline constexpr std::size_t kMaxProgrammeFileBytes = 16 * 1024;

struct ProgrammeSettings {
    std::optional<double> confirmationLevel;  // none: the station's low threshold
    int waitMinutes = 15;
    int windowMinutes = 30;
    int checkIntervalDays = 30;
    bool checkAfterPositive = true;
    double toleranceAbsolute = 0.005;
    double tolerancePercent = 5.0;
    int warningDays = 7;
    std::string pinHash;  // empty: no technician PIN set, device checks refused
};

enum class ProgrammeFileState {
    Off,      // no PROGRAMME.CFG: the station behaves as without a programme
    On,       // read and in force
    Refused,  // there, but damaged or unsafe: the programme stays off
};

struct ProgrammeLoad {
    ProgrammeFileState state = ProgrammeFileState::Off;
    ProgrammeSettings settings;
    std::string message;  // Refused: what is wrong and what to do
};

// Reads `folder` + PROGRAMME.CFG (`folder` ends with '/').
ProgrammeLoad LoadProgrammeSettings(const std::string& folder);

// The settings of a file's text; `error` names the first bad line.
bool ParseProgrammeSettings(const std::string& text, ProgrammeSettings& settings,
                            std::string& error);
