/*
 * Runs the testing programme as a state rebuilt from its log. Each event becomes a CaseLogEntry,
 * is appended to the file, and only then changes the cases and checks in memory through Apply;
 * Open replays the stored entries through the same Apply, so a restart arrives at the same state.
 * Phases and device status are not stored but worked out from that state and the clock when asked.
 * StartProgramme loads the settings, opens the log and hands out a Programme only when both
 * succeed.
 */
#include "common/programme/programme.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/programme/pin_hash.h"

namespace {

constexpr std::time_t kMinute = 60;
constexpr std::time_t kDay = 24 * 60 * kMinute;

// Zeroes the whole entry, reserved bytes and text fields included, so that nothing undefined
// reaches the file. The record index is set to -1 because 0 would name a record.
CaseLogEntry BlankEntry(CaseEntryKind kind, std::time_t time) {
    CaseLogEntry entry{};
    entry.kind = static_cast<std::uint32_t>(kind);
    entry.time = time;
    entry.recordIndex = -1;
    return entry;
}

// Gives the station's local time, while the log keeps seconds since 1970. The result has to fit 39
// characters; strftime leaves the buffer undefined otherwise.
std::string LocalFormat(std::time_t time, const char* format) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[40] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

// 3661 seconds give "1:01:01", 3599 give "59:59" and 65 give "1:05"; a negative value shows as
// "0:00".
std::string CountdownText(long seconds) {
    seconds = std::max(seconds, 0L);
    char text[32] = {};
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    return text;
}

std::string ClockText(std::time_t time) {
    return LocalFormat(time, "%H:%M");
}

std::string DateTimeText(std::time_t time) {
    return LocalFormat(time, "%Y-%m-%d %H:%M");
}

const char* CaseOutcomeText(CaseOutcome outcome) {
    switch (outcome) {
        case CaseOutcome::Open:
            return "open";
        case CaseOutcome::Confirmed:
            return "confirmed";
        case CaseOutcome::NotConfirmed:
            return "not confirmed";
        case CaseOutcome::Refused:
            return "refused";
        case CaseOutcome::Late:
            return "late";
        case CaseOutcome::Cancelled:
            return "cancelled: device check failed";
    }
    return "open";
}

Programme::Programme(ProgrammeSettings settings, double lowThreshold, Clock clock)
    : settings_(std::move(settings)), lowThreshold_(lowThreshold), clock_(std::move(clock)) {}

// Opens into a local log first, so a refused file leaves the present log and its state in place.
// Replay calls Apply directly: nothing is written again and the append listener is not called. The
// two lists are cleared before it because Apply adds to them.
CaseLogOpen Programme::Open(const std::string& caseLogPath) {
    CaseLog log;
    CaseLogOpen opened = log.Open(caseLogPath);
    if (!opened.ok()) {
        return opened;
    }
    log_ = std::move(log);
    cases_.clear();
    checks_.clear();
    for (const CaseLogEntry& entry : log_.entries()) {
        Apply(entry);
    }
    return opened;
}

// The level from the settings wins; the analyzer's low threshold stands in when none is set.
double Programme::confirmationLevel() const {
    return settings_.confirmationLevel.value_or(lowThreshold_);
}

// A verdict reading has no number to compare, so its fail flag decides. For a value, 0.0196 rounds
// to 20 thousandths and reaches a level of 0.020, while 0.0194 rounds to 19 and does not.
bool Programme::ReachesLevel(const ProgrammeReading& reading) const {
    if (!reading.valueReading) {
        return reading.fail;
    }
    // Compared as the analyzer shows it: three decimals, so that a reading
    // stored as a float of 0.019999 reads as the 0.020 it showed.
    return std::round(reading.value * 1000.0) >= std::round(confirmationLevel() * 1000.0);
}

// File first, memory second: when the append fails, the state stays as the log has it. The
// listener runs last, so it finds the new entry already applied, and receives the number of
// entries now in the log.
IoOutcome Programme::AppendAndApply(const CaseLogEntry& entry) {
    const IoOutcome appended = log_.Append(entry);
    if (appended.ok()) {
        Apply(entry);
        if (appendListener_) {
            appendListener_(log_.entries().size());
        }
    }
    return appended;
}

// RecordTest opens a new case only when this finds none, which keeps it from opening a second case
// for a subject whose first is still open.
ProgrammeCase* Programme::OpenCaseOf(const std::string& subjectId) {
    for (ProgrammeCase& one : cases_) {
        if (one.outcome == CaseOutcome::Open && one.subjectId == subjectId) {
            return &one;
        }
    }
    return nullptr;
}

// Numbers start at 1 and follow the order of opening, so case 3 is at index 2. This holds because
// cases are never removed or reordered, only cleared as a whole by Open.
ProgrammeCase* Programme::CaseNumbered(std::uint32_t number) {
    if (number == 0 || number > cases_.size()) {
        return nullptr;
    }
    return &cases_[number - 1];
}

// The one place where an entry changes cases_ and checks_, live and on replay alike. It has to
// work from the entry and the earlier state alone: reading the clock or the settings here would
// make a restart give another result.
void Programme::Apply(const CaseLogEntry& entry) {
    const auto kind = static_cast<CaseEntryKind>(entry.kind);
    if (kind == CaseEntryKind::CaseOpened) {
        ProgrammeCase opened;
        // Taken from the position and not from the entry, so that CaseNumbered can find the case
        // by index. RecordTest writes the same number into the entry.
        opened.number = static_cast<std::uint32_t>(cases_.size() + 1);
        opened.subjectId = FieldText(entry.subjectId);
        opened.device = FieldText(entry.device);
        opened.screening = entry;
        // The wait and the window as they were when the case opened: a later
        // change of the settings leaves a running countdown alone.
        opened.waitEnds = entry.secondTime;
        // In an opened case the reference field carries the end of the window. A double holds
        // whole seconds exactly up to 2^53, so nothing is lost.
        opened.windowEnds = static_cast<std::time_t>(entry.reference);
        cases_.push_back(std::move(opened));
        return;
    }
    if (kind == CaseEntryKind::DeviceCheck) {
        checks_.push_back(entry);
        // A passed check vouches for the cases screened on this device up to its time; later ones
        // go on waiting for the next check. A failed check changes no case here, since RecordCheck
        // writes a separate entry for each cancellation.
        if (entry.positive != 0) {
            const std::string device = FieldText(entry.device);
            for (ProgrammeCase& one : cases_) {
                if (one.device == device && one.screening.time <= entry.time) {
                    one.awaitingCheck = false;
                }
            }
        }
        return;
    }
    ProgrammeCase* touched = CaseNumbered(entry.caseNumber);
    if (touched == nullptr) {
        return;  // an entry of a case this log does not hold: nothing to change
    }
    switch (kind) {
        case CaseEntryKind::Confirmation:
            touched->confirmation = entry;
            // The outcome was decided when the test was recorded and is taken over as logged, not
            // judged again.
            touched->outcome = static_cast<CaseOutcome>(entry.outcome);
            touched->endedAt = entry.time;
            break;
        case CaseEntryKind::Refusal:
            touched->outcome = CaseOutcome::Refused;
            touched->endedAt = entry.time;
            touched->remark += FieldText(entry.text) + "\n";
            break;
        case CaseEntryKind::Cancelled:
            // Ended cases can be cancelled too, so the outcome reached before is kept beside the
            // new one.
            touched->outcomeBeforeCancel = touched->outcome;
            touched->outcome = CaseOutcome::Cancelled;
            touched->awaitingCheck = false;
            // A case that had already ended keeps its own end time; one that was still open ends
            // with the cancellation.
            if (touched->endedAt == 0) {
                touched->endedAt = entry.time;
            }
            break;
        case CaseEntryKind::StartRefused:
            ++touched->earlyStarts;
            break;
        case CaseEntryKind::Remark:
            // Remarks gather line by line and do not end the case.
            touched->remark += FieldText(entry.text) + "\n";
            break;
        default:
            break;
    }
}

// Fills in what a screening and a confirmation have in common. The case number stays 0 until the
// caller sets it, and a verdict reading is stored as 1.0 for a fail and 0.0 for a pass.
CaseLogEntry Programme::EntryOf(CaseEntryKind kind, const ProgrammeReading& reading) const {
    CaseLogEntry entry = BlankEntry(kind, reading.time);
    entry.value = reading.valueReading ? reading.value : (reading.fail ? 1.0 : 0.0);
    entry.mode = reading.valueReading ? 1 : 0;
    entry.positive = ReachesLevel(reading) ? 1 : 0;
    entry.recordIndex = reading.recordIndex;
    SetField(entry.subjectId, reading.subjectId);
    SetField(entry.reading, reading.shown);
    SetField(entry.device, reading.device);
    SetField(entry.text, reading.dataFile);
    return entry;
}

// The result points into cases_ and is not a copy: a later entry can change the case behind it,
// and Open clears it away.
SubjectCase Programme::CaseOf(const std::string& subjectId) const {
    SubjectCase state;
    for (const ProgrammeCase& one : cases_) {
        if (one.outcome == CaseOutcome::Open && one.subjectId == subjectId) {
            state.openCase = &one;
        }
    }
    if (state.openCase == nullptr) {
        return state;
    }
    const std::time_t now = clock_();
    // With a wait ending at 12:15:00 and a window ending at 12:30:00, 12:14:59 is Waiting with 1
    // second left, 12:15:00 is Window with 900 left, 12:30:00 is still Window with 0 left, and
    // 12:30:01 is Overdue.
    if (now < state.openCase->waitEnds) {
        state.phase = CasePhase::Waiting;
        state.secondsLeft = static_cast<long>(state.openCase->waitEnds - now);
    } else if (now <= state.openCase->windowEnds) {
        state.phase = CasePhase::Window;
        state.secondsLeft = static_cast<long>(state.openCase->windowEnds - now);
    } else {
        state.phase = CasePhase::Overdue;
    }
    return state;
}

// Shows times of day without a date, and is empty when the subject has no open case.
std::string Programme::CaseNotice(const std::string& subjectId) const {
    const SubjectCase state = CaseOf(subjectId);
    if (state.openCase == nullptr) {
        return {};
    }
    return "Confirmation test for " + subjectId + " from " + ClockText(state.openCase->waitEnds) +
           " until " + ClockText(state.openCase->windowEnds);
}

std::string Programme::CaseNoticeWithCountdown(const std::string& subjectId) const {
    const SubjectCase state = CaseOf(subjectId);
    switch (state.phase) {
        case CasePhase::None:
            return {};
        case CasePhase::Waiting:
            return CaseNotice(subjectId) + " (starts in " + CountdownText(state.secondsLeft) + ")";
        case CasePhase::Window:
            return CaseNotice(subjectId) + " (" + CountdownText(state.secondsLeft) + " left)";
        case CasePhase::Overdue:
            return CaseNotice(subjectId) + " (late)";
    }
    return {};
}

std::vector<const ProgrammeCase*> Programme::OpenCases() const {
    std::vector<const ProgrammeCase*> open;
    for (const ProgrammeCase& one : cases_) {
        if (one.outcome == CaseOutcome::Open) {
            open.push_back(&one);
        }
    }
    return open;
}

// Refuses only during the wait. An overdue case may still start its test, which RecordTest then
// ends as late. A refusal is written to the log and counted on the case, so this is to be called
// for a real attempt to start, not to poll the state.
StartDecision Programme::MayStart(const std::string& subjectId) {
    StartDecision decision;
    const SubjectCase state = CaseOf(subjectId);
    if (state.phase != CasePhase::Waiting) {
        return decision;
    }
    decision.allowed = false;
    decision.refusal = CaseNotice(subjectId) + ".\nThe confirmation test may start in " +
                       CountdownText(state.secondsLeft) + ".";
    CaseLogEntry entry = BlankEntry(CaseEntryKind::StartRefused, clock_());
    entry.caseNumber = state.openCase->number;
    SetField(entry.subjectId, subjectId);
    // The refusal stands even when it could not be logged; `logged` tells the caller.
    decision.logged = AppendAndApply(entry);
    return decision;
}

// With an open case the reading counts as its confirmation test; without one it can only open a
// case. A reading below the level with no case open leaves no entry.
ReadingOutcome Programme::RecordTest(const ProgrammeReading& reading) {
    ReadingOutcome outcome;
    if (ProgrammeCase* open = OpenCaseOf(reading.subjectId)) {
        // Timing is judged by the start of the test: one begun at 12:29 and finished at 12:31 is
        // within a window that ends at 12:30. A start time of 0 means none is known, and the
        // reading's own time is used.
        const std::time_t started = reading.startTime != 0 ? reading.startTime : reading.time;
        // The pointer stays good through the appends below, as confirmations and remarks change
        // the case in place and add none.
        outcome.touched = open;
        CaseLogEntry entry = EntryOf(CaseEntryKind::Confirmation, reading);
        entry.caseNumber = open->number;
        entry.secondTime = started;
        if (started < open->waitEnds) {
            // Started before the wait was over: kept on the case, not valid.
            entry.kind = static_cast<std::uint32_t>(CaseEntryKind::Remark);
            // Replaces the data file name that EntryOf put into this field. As a remark the entry
            // leaves the case open, so a valid test can still follow.
            SetField(entry.text, "test of " + ClockText(reading.time) + " " + reading.shown +
                                     " started before the waiting time: not valid");
            outcome.effect = ReadingOutcome::Effect::EarlyNotValid;
            outcome.logged = AppendAndApply(entry);
            return outcome;
        }
        // Lateness is tested first: a positive result after the window ends the case as late, not
        // as confirmed.
        const CaseOutcome ended = started > open->windowEnds ? CaseOutcome::Late
                                  : entry.positive != 0      ? CaseOutcome::Confirmed
                                                             : CaseOutcome::NotConfirmed;
        entry.outcome = static_cast<std::uint8_t>(ended);
        outcome.effect = ReadingOutcome::Effect::CaseEnded;
        outcome.logged = AppendAndApply(entry);
        return outcome;
    }
    if (!ReachesLevel(reading)) {
        return outcome;
    }
    CaseLogEntry entry = EntryOf(CaseEntryKind::CaseOpened, reading);
    // Has to equal the number Apply will give the case, since later entries refer to it by this
    // one.
    entry.caseNumber = static_cast<std::uint32_t>(cases_.size() + 1);
    // Wait and window both count from the screening test, not one from the end of the other. For a
    // test at 12:00 with 15 and 30 minutes, the confirmation may start from 12:15 until 12:30.
    entry.secondTime = reading.time + settings_.waitMinutes * kMinute;
    entry.reference = static_cast<double>(reading.time + settings_.windowMinutes * kMinute);
    outcome.logged = AppendAndApply(entry);
    if (outcome.logged.ok()) {
        outcome.effect = ReadingOutcome::Effect::CaseOpened;
        // Valid only after a successful append; before that, the last element is another case, or
        // there is none.
        outcome.touched = &cases_.back();
    }
    return outcome;
}

// Ends the subject's open case as refused, and gives ENOENT without writing anything when there is
// none. The device is taken from the case, as no reading comes with a refusal.
IoOutcome Programme::RecordRefusal(const std::string& subjectId, const std::string& remark) {
    const ProgrammeCase* open = OpenCaseOf(subjectId);
    if (open == nullptr) {
        return IoOutcome::Failed(ENOENT);
    }
    CaseLogEntry entry = BlankEntry(CaseEntryKind::Refusal, clock_());
    entry.caseNumber = open->number;
    SetField(entry.subjectId, subjectId);
    SetField(entry.device, open->device);
    SetField(entry.text, remark.empty() ? std::string("refused the confirmation test") : remark);
    return AppendAndApply(entry);
}

// Without a PIN hash in the settings no PIN matches. The leading :: is needed, because the plain
// name would find this member and not the function that takes the stored hash.
bool Programme::PinMatches(const std::string& pin) const {
    return !settings_.pinHash.empty() && ::PinMatches(pin, settings_.pinHash);
}

// Empty when the reference may be used, which includes the very second of its expiry.
std::string Programme::ReferenceRefusal(const CheckRun& run) const {
    if (run.expiry >= clock_()) {
        return {};
    }
    return "The reference of lot " + run.lot + " expired on " + DateTimeText(run.expiry) +
           ": use a reference that has not expired.";
}

// Inputs and expiry are tested before anything is written, so a refused check leaves no entry and
// does not alter the device's status.
CheckOutcome Programme::RecordCheck(const CheckRun& run) {
    CheckOutcome outcome;
    const std::time_t now = clock_();
    // NaN has to be caught by isfinite, since a comparison such as `reference <= 0` is false for
    // it.
    if (!std::isfinite(run.reference) || run.reference <= 0 || !std::isfinite(run.measured) ||
        run.device.empty()) {
        outcome.text = "The reference value must be a number above 0.";
        return outcome;
    }
    outcome.text = ReferenceRefusal(run);
    if (!outcome.text.empty()) {
        outcome.result = CheckOutcome::Result::ExpiredReference;
        return outcome;
    }
    // The wider of the two limits applies. With 0.005 absolute and 5 percent, a reference of 0.080
    // gives 0.004 and so uses 0.005, while 0.200 gives 0.010.
    const double tolerance =
        std::max(settings_.toleranceAbsolute, run.reference * settings_.tolerancePercent / 100.0);
    // Compared at the analyzer's three decimals, so that 0.005 off is inside ±0.005.
    const double off = std::round(std::fabs(run.measured - run.reference) * 1000.0);
    const bool passed = off <= std::round(tolerance * 1000.0);

    CaseLogEntry entry = BlankEntry(CaseEntryKind::DeviceCheck, now);
    entry.secondTime = run.expiry;
    entry.value = run.measured;
    entry.reference = run.reference;
    entry.positive = passed ? 1 : 0;
    entry.mode = 1;
    SetField(entry.device, run.device);
    SetField(entry.text, run.lot);
    char shown[24] = {};
    std::snprintf(shown, sizeof shown, "%.3f", run.measured);
    SetField(entry.reading, shown);
    outcome.logged = AppendAndApply(entry);
    // A check that is not in the log cancels nothing, so that no cancellation is recorded without
    // its cause.
    if (!outcome.logged.ok()) {
        return outcome;
    }
    outcome.result = passed ? CheckOutcome::Result::Passed : CheckOutcome::Result::Failed;
    char text[160] = {};
    std::snprintf(text, sizeof text, "Device check %s: %.3f against the reference %.3f (±%.3f).",
                  passed ? "passed" : "failed", run.measured, run.reference, tolerance);
    outcome.text = text;
    if (passed) {
        return outcome;
    }
    // The positives this device gave since its last passed check are not valid.
    for (ProgrammeCase& one : cases_) {
        if (one.device != run.device || !one.awaitingCheck) {
            continue;
        }
        CaseLogEntry cancel = BlankEntry(CaseEntryKind::Cancelled, now);
        cancel.caseNumber = one.number;
        SetField(cancel.subjectId, one.subjectId);
        SetField(cancel.device, one.device);
        SetField(cancel.text, "device check failed");
        const std::uint32_t number = one.number;
        outcome.logged = AppendAndApply(cancel);
        // Stops at the first failure. The cases cancelled so far are listed in the outcome; the
        // others still await a check, so another failed check takes them up again.
        if (!outcome.logged.ok()) {
            return outcome;
        }
        outcome.cancelled.push_back(number);
    }
    return outcome;
}

// Returns the last logged check with a time up to and including `time`, or null. The order is that
// of the log, not of the times, which differ if the clock was set back.
const CaseLogEntry* Programme::LastCheckBefore(const std::string& device, std::time_t time) const {
    const CaseLogEntry* last = nullptr;
    for (const CaseLogEntry& check : checks_) {
        if (check.time <= time && FieldText(check.device) == device) {
            last = &check;
        }
    }
    return last;
}

// Judged by the device's last logged check alone, so a failed one outweighs earlier passes. The
// order of the tests below matters: a failed check is reported before an overdue one, and either
// of them before the warning.
DeviceStatus Programme::StatusOf(const std::string& device) const {
    DeviceStatus status;
    const CaseLogEntry* last = nullptr;
    for (const CaseLogEntry& check : checks_) {
        if (FieldText(check.device) == device) {
            last = &check;
        }
    }
    // A device without any check on record is out of service until one is made.
    if (last == nullptr) {
        status.outOfService = true;
        status.text = "Analyzer " + device +
                      " is out of service: no accuracy check is on record. Run a device check.";
        return status;
    }
    status.checked = true;
    status.lastCheck = last->time;
    status.lastPassed = last->positive != 0;
    status.due = last->time + settings_.checkIntervalDays * kDay;
    if (settings_.checkAfterPositive) {
        for (const ProgrammeCase& one : cases_) {
            if (one.device == device && one.outcome == CaseOutcome::Confirmed &&
                one.endedAt >= last->time) {
                // Moves the due time back to the end of the confirmed case, which puts the device
                // out of service from that moment until another check. Of several such cases the
                // earliest counts; a case cancelled since is no longer confirmed and has no
                // effect.
                status.due = std::min(status.due, one.endedAt);
            }
        }
    }
    const std::time_t now = clock_();
    if (!status.lastPassed) {
        status.outOfService = true;
        status.text = "Analyzer " + device + " is out of service: its device check of " +
                      DateTimeText(last->time) + " failed. Run a device check.";
    } else if (now >= status.due) {
        status.outOfService = true;
        status.text = "Analyzer " + device + " is out of service: its device check was due on " +
                      DateTimeText(status.due) + ". Run a device check.";
    } else if (now >= status.due - settings_.warningDays * kDay) {
        status.warning = true;
        status.text = "Device check of analyzer " + device + " due on " + DateTimeText(status.due);
    } else {
        status.text = "Device checked " + DateTimeText(status.lastCheck) + ", next due " +
                      DateTimeText(status.due);
    }
    return status;
}

// The folder has to end with its separator, as "Data" is joined straight to it. A null programme
// in the result means it is off or could not start, and `message` carries the reason where there
// is one.
ProgrammeStart StartProgramme(const std::string& folder, double lowThreshold,
                              Programme::Clock clock) {
    ProgrammeStart start;
    const ProgrammeLoad load = LoadProgrammeSettings(folder);
    if (load.state != ProgrammeFileState::On) {
        start.message = load.message;
        return start;
    }
    const std::string dataFolder = folder + "Data";
    // The result is not tested: an existing folder is the normal case, and if the folder is
    // missing after all, opening the log below fails and reports it.
    mkdir(dataFolder.c_str(), 0755);  // there already on a QERVO station
    auto programme = std::make_unique<Programme>(load.settings, lowThreshold, std::move(clock));
    const std::string logPath = dataFolder + "/" + kCaseLogName;
    const CaseLogOpen opened = programme->Open(logPath);
    if (!opened.ok()) {
        // An empty damage text means that the system refused the file, so the cause is taken from
        // `io` instead.
        start.message = logPath + ": " +
                        (opened.damage.empty() ? opened.io.cause() : opened.damage) +
                        "\nThe testing programme is off until this is mended.";
        return start;
    }
    start.programme = std::move(programme);
    return start;
}

std::string CaseEventText(const ProgrammeCase& programmeCase) {
    return "case " + std::to_string(programmeCase.number) + ", ID " + programmeCase.subjectId +
           ", device " + programmeCase.device + ": " + CaseOutcomeText(programmeCase.outcome);
}

namespace {

const char* CheckResultText(CheckOutcome::Result result) {
    switch (result) {
        case CheckOutcome::Result::Passed:
            return "passed";
        case CheckOutcome::Result::Failed:
            return "failed";
        case CheckOutcome::Result::ExpiredReference:
            return "refused: the reference has expired";
        case CheckOutcome::Result::BadInput:
            return "refused: the entries are not usable";
    }
    return "refused";
}

// Three decimals, the precision at which RecordCheck compares; a text longer than 31 characters is
// cut.
std::string CheckValueText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

// Gives a line such as "device COM5 (i7), reference 0.080 lot L1, measured 0.083: passed".
// Cancelled cases and a log failure can both follow, as cancelling may stop part of the way.
std::string CheckEventText(const CheckRun& run, const CheckOutcome& outcome) {
    std::string text = "device " + run.device + ", reference " + CheckValueText(run.reference) +
                       " lot " + run.lot + ", measured " + CheckValueText(run.measured) + ": " +
                       CheckResultText(outcome.result);
    if (!outcome.cancelled.empty()) {
        text += "; cases cancelled:";
        for (const std::uint32_t number : outcome.cancelled) {
            text += " " + std::to_string(number);
        }
    }
    if (!outcome.logged.ok()) {
        text += " (not in the case log: " + outcome.logged.cause() + ")";
    }
    return text;
}
