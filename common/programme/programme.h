#pragma once
// The testing programme's rules, as both stations enforce them:
// - a stored test at or above the confirmation level opens a case for its
//   subject; the subject's next test may not start before the waiting time is
//   over, is the confirmation test inside the window, and is still taken but
//   marks the case late after it; the operator may record a refusal instead;
// - the analyzer is checked against a reference: each check is kept per
//   device, a device whose check is overdue (or whose last check failed, or
//   that was never checked) is out of service, and a confirmed positive makes
//   a check due at once when the settings say so;
// - the cases since a device's last passed check await its next check; a
//   failed check cancels them.
// Every event is an entry of the case log, and the state is the log read
// back, so that a case opened before a restart (or a kill) counts down after
// it. Time is the clock handed in, so that tests set it. No window.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/programme/case_log.h"
#include "common/programme/programme_settings.h"

// A test the station has just stored, as the programme needs it.
struct ProgrammeReading {
    std::string subjectId;
    std::time_t time = 0;       // the moment of analysis
    std::time_t startTime = 0;  // when the operator started it; 0: not known (time counts)
    bool valueReading = true;   // a concentration in `value`; else a verdict or grade in `fail`
    double value = 0;
    bool fail = false;   // Fast FAIL, or a Breath level above 0
    std::string shown;   // as the station shows it, with its unit: "0.045 %BAC", "FAIL", "Hi"
    std::string device;  // the analyzer's identity (DeviceIdentity)
    std::string dataFile;
    std::int32_t recordIndex = -1;
};

enum class CaseOutcome : std::uint8_t {
    Open = 0,
    Confirmed = 1,     // the confirmation at or above the level
    NotConfirmed = 2,  // the confirmation below it
    Refused = 3,       // the subject refused the confirmation test
    Late = 4,          // the confirmation started after the window
    Cancelled = 5,     // the device's next check failed
};

struct ProgrammeCase {
    std::uint32_t number = 0;
    std::string subjectId;
    std::string device;
    CaseLogEntry screening{};
    std::optional<CaseLogEntry> confirmation;
    CaseOutcome outcome = CaseOutcome::Open;
    CaseOutcome outcomeBeforeCancel = CaseOutcome::Open;
    std::time_t waitEnds = 0;    // no confirmation test before this
    std::time_t windowEnds = 0;  // a confirmation test starting after this is late
    std::string remark;          // a refusal's remark and other remarks, one a line
    bool awaitingCheck = true;   // no check of its device has passed since
    int earlyStarts = 0;         // starts refused before the wait was over
    std::time_t endedAt = 0;     // the confirmation, refusal or cancellation
};

// Where a subject's open case stands at a moment.
enum class CasePhase {
    None,     // no open case
    Waiting,  // before the wait's end: a start is refused
    Window,   // the confirmation test is due
    Overdue,  // the window is over: the test is still taken, the case marked late
};

struct SubjectCase {
    CasePhase phase = CasePhase::None;
    const ProgrammeCase* openCase = nullptr;
    long secondsLeft = 0;  // Waiting: until the wait's end; Window: until the window's end
};

struct StartDecision {
    bool allowed = true;
    std::string refusal;  // why not, with the time left
    IoOutcome logged;     // the refused start's entry
};

struct DeviceStatus {
    bool checked = false;  // a check is on record
    bool lastPassed = false;
    std::time_t lastCheck = 0;
    std::time_t due = 0;  // the next check's due moment (0: never checked)
    bool outOfService = false;
    bool warning = false;  // due within the warning time
    std::string text;      // for the status bar and Measure's refusal
};

// What a stored test did to the programme.
struct ReadingOutcome {
    enum class Effect { None, CaseOpened, CaseEnded, EarlyNotValid } effect = Effect::None;
    const ProgrammeCase* touched = nullptr;
    IoOutcome logged;
};

// One run of the analyzer against a reference.
struct CheckRun {
    std::string device;
    double reference = 0;  // the reference's value, in the analyzer's unit
    std::string lot;
    std::time_t expiry = 0;  // the reference may be used until this moment
    double measured = 0;     // the analyzer's answer
};

struct CheckOutcome {
    enum class Result { Passed, Failed, ExpiredReference, BadInput } result = Result::BadInput;
    std::vector<std::uint32_t> cancelled;  // the cases a failed check cancelled
    std::string text;                      // for the operator
    IoOutcome logged;
};

class Programme {
  public:
    using Clock = std::function<std::time_t()>;

    // `lowThreshold`: the station's, the confirmation level when the settings name none.
    Programme(ProgrammeSettings settings, double lowThreshold, Clock clock);

    // Reads the case log at `path` (made when missing) and rebuilds the cases
    // and checks from it.
    CaseLogOpen Open(const std::string& caseLogPath);

    const ProgrammeSettings& settings() const { return settings_; }
    double confirmationLevel() const;
    // The station's low threshold changed (its settings dialog).
    void SetLowThreshold(double lowThreshold) { lowThreshold_ = lowThreshold; }
    std::time_t now() const { return clock_(); }
    // Whether `reading` opens a case (or confirms one).
    bool ReachesLevel(const ProgrammeReading& reading) const;

    // Start of a test of `subjectId`: refused before the wait is over (the
    // refusal is logged); allowed otherwise.
    StartDecision MayStart(const std::string& subjectId);
    // Measure with the analyzer `device`: refused while it is out of service.
    DeviceStatus StatusOf(const std::string& device) const;
    // The stored test's consequences, logged.
    ReadingOutcome RecordTest(const ProgrammeReading& reading);
    // The subject refuses the confirmation test of its open case.
    IoOutcome RecordRefusal(const std::string& subjectId, const std::string& remark);
    // Whether `pin` is the technician's (slow: run it off the window's thread).
    bool PinMatches(const std::string& pin) const;
    // Why `run`'s reference may not be used (it has expired); empty when it may.
    std::string ReferenceRefusal(const CheckRun& run) const;
    // A check run: refused with an expired reference; else passed or failed,
    // logged, and the cases it cancels logged after it.
    CheckOutcome RecordCheck(const CheckRun& run);

    // Told the log's entry count after each entry appended (the central shipping).
    void SetAppendListener(std::function<void(std::size_t entries)> listener) {
        appendListener_ = std::move(listener);
    }

    SubjectCase CaseOf(const std::string& subjectId) const;
    // "Confirmation test for H-7 from 10:42 until 10:57", empty without an open case.
    std::string CaseNotice(const std::string& subjectId) const;
    // The notice with its live countdown ("... (starts in 12:34)", "(14:59 left)", "(late)").
    std::string CaseNoticeWithCountdown(const std::string& subjectId) const;
    // The open cases, oldest first.
    std::vector<const ProgrammeCase*> OpenCases() const;

    const std::vector<ProgrammeCase>& cases() const { return cases_; }
    const std::vector<CaseLogEntry>& checks() const { return checks_; }
    // The last check of `device` at or before `time`; null when there is none.
    const CaseLogEntry* LastCheckBefore(const std::string& device, std::time_t time) const;
    const CaseLog& log() const { return log_; }

  private:
    IoOutcome AppendAndApply(const CaseLogEntry& entry);
    void Apply(const CaseLogEntry& entry);
    ProgrammeCase* OpenCaseOf(const std::string& subjectId);
    ProgrammeCase* CaseNumbered(std::uint32_t number);
    CaseLogEntry EntryOf(CaseEntryKind kind, const ProgrammeReading& reading) const;

    ProgrammeSettings settings_;
    double lowThreshold_;
    Clock clock_;
    CaseLog log_;
    std::vector<ProgrammeCase> cases_;
    std::vector<CaseLogEntry> checks_;  // oldest first, every device
    std::function<void(std::size_t)> appendListener_;
};

// The programme a station runs: the settings from `folder`'s PROGRAMME.CFG
// and the case log at `folder` + "Data/CASES.LOG". None when the file is
// missing (`message` empty) or refused, or the log cannot be used (`message`
// says why; the programme stays off).
struct ProgrammeStart {
    std::unique_ptr<Programme> programme;
    std::string message;
};
ProgrammeStart StartProgramme(const std::string& folder, double lowThreshold,
                              Programme::Clock clock);

// "12:34", or "1:02:03" from an hour on.
std::string CountdownText(long seconds);
// "10:42" in local time.
std::string ClockText(std::time_t time);
// "2026-12-18 10:42" in local time.
std::string DateTimeText(std::time_t time);
// "confirmed", "not confirmed", "refused", "late", "cancelled: device check failed", "open".
const char* CaseOutcomeText(CaseOutcome outcome);
// The audit trail's line for a case as it stands: "case 3, ID A17, device X:
// open" (then its outcome once ended).
std::string CaseEventText(const ProgrammeCase& programmeCase);
// The audit trail's line for a recorded check: its device, the reference's
// value and lot, what the analyzer answered, the result and the cases a
// failed check cancelled. The run holds no PIN, so none can be told.
std::string CheckEventText(const CheckRun& run, const CheckOutcome& outcome);
