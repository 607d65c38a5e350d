/*
 * Runs a breath test as a small state machine: Measure or StartCheck sends the recall command, the
 * analyzer's unit line triggers the start command, and the result and end lines finish the run.
 * OnFrame decodes each received line and passes it to a handler that updates the display and,
 * unless checkRun_ is set, the shared record. Config and record are held by reference, so both
 * must outlive the cycle. The unit has to arrive before the result, because grading uses it.
 * OnFrame's outcome tells the owner when a result is ready to be stored.
 */
#include "breath/measure/breath_cycle.h"

#include <cstring>

#include "breath/measure/breath_photo.h"
#include "breath/measure/breath_protocol.h"
#include "platform/clock.h"

BreathCycle::BreathCycle(BreathConfig& config, BreathRecord& record, std::string baseFolder,
                         BreathCycleIo io)
    : config_(config), record_(record), baseFolder_(std::move(baseFolder)), io_(std::move(io)) {
    Reset();
}

BreathCycleOutcome BreathCycle::Reset() {
    BreathCycleOutcome outcome;
    outcome.stateChanged = SetState(BreathCycleState::Idle);
    display_.modeText = ModeName(config_.settings.mode);
    outcome.displayChanged = true;
    return outcome;
}

MeasureOutcome BreathCycle::Measure(const std::string& typedId, const std::string& typedName) {
    // The typed text is looked up only from Idle. After NoPort the state stays SubjectSet, so the
    // next press goes straight to sending and ignores what is typed.
    if (state_ == BreathCycleState::Idle) {
        // The text passes through the record's fixed-size fields and is read back, so the lookup
        // compares what fits there. The record holds the typed text even when no entry matches.
        SetEntryText(record_.subject.id, sizeof record_.subject.id, typedId);
        SetEntryText(record_.subject.name, sizeof record_.subject.name, typedName);
        const std::string id = EntryText(record_.subject.id, sizeof record_.subject.id);
        const std::string name = EntryText(record_.subject.name, sizeof record_.subject.name);
        bool found = false;
        for (const BreathSubjectEntry& entry : config_.subjects) {
            if (EntryText(entry.id, sizeof entry.id) == id &&
                EntryText(entry.name, sizeof entry.name) == name) {
                found = true;
                break;
            }
        }
        if (!found) {
            return MeasureOutcome::NotValidSubject;
        }
        SetState(BreathCycleState::SubjectSet);
    }
    if (state_ != BreathCycleState::SubjectSet) {
        return MeasureOutcome::Ignored;
    }
    if (!io_.portOpen || !io_.portOpen()) {
        return MeasureOutcome::NoPort;
    }
    Send(kRecallCommand);
    SetState(BreathCycleState::RecallSent);
    return MeasureOutcome::RecallSent;
}

MeasureOutcome BreathCycle::StartCheck() {
    if (state_ != BreathCycleState::Idle) {
        return MeasureOutcome::Ignored;
    }
    if (!io_.portOpen || !io_.portOpen()) {
        return MeasureOutcome::NoPort;
    }
    // Set only after the port test, so a refused check leaves the mode off. It holds until the end
    // line or EndCheck, and steers each handler away from the record.
    checkRun_ = true;
    Send(kRecallCommand);
    SetState(BreathCycleState::RecallSent);
    return MeasureOutcome::RecallSent;
}

BreathCycleOutcome BreathCycle::EndCheck() {
    // Reset forces Idle, so without this guard a call with no check under way would cut off a
    // subject's running test.
    if (!checkRun_) {
        return {};
    }
    checkRun_ = false;
    display_.ready = display_.blowing = display_.analyzing = display_.completion = false;
    return Reset();
}

BreathCycleOutcome BreathCycle::SubjectChosen(const BreathSubjectEntry* chosen) {
    if (chosen != nullptr) {
        std::memcpy(record_.subject.id, chosen->id, sizeof record_.subject.id);
        std::memcpy(record_.subject.name, chosen->name, sizeof record_.subject.name);
        // The copy takes the entry's bytes as they are; the forced terminator keeps both fields
        // valid strings even if the entry fills them.
        record_.subject.id[sizeof record_.subject.id - 1] = '\0';
        record_.subject.name[sizeof record_.subject.name - 1] = '\0';
    }
    BreathCycleOutcome outcome;
    // Reached with a null choice too: the subject already in the record is then used for the next
    // test, without a table lookup.
    outcome.stateChanged = SetState(BreathCycleState::SubjectSet);
    return outcome;
}

BreathCycleOutcome BreathCycle::OnFrame(std::string_view frame) {
    // The handlers drop SetState's return value, so a change is found by comparing with the state
    // on entry.
    const BreathCycleState before = state_;
    BreathCycleOutcome outcome;
    if (state_ == BreathCycleState::Idle || !io_.portOpen || !io_.portOpen()) {
        return outcome;
    }
    const BreathFrame line = DecodeBreathFrame(frame);
    switch (line.kind) {
        case BreathFrameKind::Unit:
            OnUnit(line.unitIndex);
            break;
        case BreathFrameKind::Ini:
            display_.resultText = line.text;
            break;
        case BreathFrameKind::Sta:
            display_.blowing = true;
            display_.resultText = "--";
            break;
        case BreathFrameKind::Bre:
            OnBreathTaken();
            break;
        case BreathFrameKind::Res: {
            // One stored test for each started test, however many results it sends.
            const bool first = state_ == BreathCycleState::Running && !resultTaken_;
            resultTaken_ = resultTaken_ || first;
            if (checkRun_) {
                if (first) {
                    outcome.checkValue = line.value;
                }
                OnCheckResult(line.value);
            } else {
                // A repeated result still goes through OnResult and overwrites the value and text,
                // but only the first one reports a completed test.
                outcome.testCompleted = first;
                OnResult(line.value);
            }
            break;
        }
        case BreathFrameKind::End:
            // An end line that comes before the unit line changes nothing, so the cycle keeps
            // waiting in RecallSent.
            if (state_ != BreathCycleState::Running) {
                return outcome;
            }
            OnEnd();
            checkRun_ = false;  // a check is one run
            break;
        case BreathFrameKind::Other:
            return outcome;
    }
    outcome.displayChanged = true;
    outcome.stateChanged = state_ != before;
    return outcome;
}

// A unit line is taken in any state but Idle, so one that arrives during a run begins the test
// anew: the moment and resultTaken_ are cleared, and the next result counts as a first one.
void BreathCycle::OnUnit(int unitIndex) {
    SetState(BreathCycleState::Running);
    display_.ready = true;
    if (checkRun_) {
        checkUnit_ = unitIndex;
    } else {
        record_.unit = static_cast<std::uint8_t>(unitIndex);
    }
    testMoment_ = BreathTestMoment{};
    resultTaken_ = false;
    Send(kStartCommand);
}

void BreathCycle::OnBreathTaken() {
    display_.analyzing = true;
    if (checkRun_) {
        return;  // a check's sample is the reference: no time, no photo
    }
    // One clock reading serves both the record and the photo's name, so the two agree to the
    // second.
    record_.time = ClockNow();
    testMoment_.breathTaken = true;
    if (config_.settings.useWebCamera == 0) {
        return;
    }
    record_.photo = 1;
    display_.previewFrozen = true;
    const std::string name = EntryText(record_.subject.name, sizeof record_.subject.name);
    const std::optional<std::string> path = BreathPhotoPath(baseFolder_, name, record_.time);
    if (config_.settings.useSound != 0 && io_.shutterSound) {
        io_.shutterSound();
    }
    // A subject name containing '/' gives no path: both path fields become empty and no photo is
    // requested, while the test goes on.
    lastPhotoPath_ = path.value_or("");
    testMoment_.photoPath = lastPhotoPath_;
    if (path && io_.takePhoto) {
        io_.takePhoto(*path);
    }
}

void BreathCycle::OnResult(float value) {
    const BreathSettings& settings = config_.settings;
    display_.completion = true;
    display_.modeText = ModeName(settings.mode);
    record_.value = value;
    // The settings the result was graded with go into the record as well.
    record_.mode = static_cast<std::uint8_t>(settings.mode == kFastMode ? 0 : 1);
    record_.lowThreshold = settings.lowThreshold;
    record_.highThreshold = settings.highThreshold;
    const BreathEvaluation evaluation = EvaluateBreathResult(
        value, settings.mode, settings.lowThreshold, settings.highThreshold, record_.unit);
    // The level is written in fast mode only; in other modes the record keeps the level it already
    // had.
    if (settings.mode == kFastMode) {
        record_.level = static_cast<std::uint8_t>(evaluation.level);
    }
    display_.resultText = evaluation.text;
}

// Shows the value with checkUnit_ and writes nothing to the record; OnFrame passes the number
// itself on as checkValue.
void BreathCycle::OnCheckResult(float value) {
    const BreathSettings& settings = config_.settings;
    display_.completion = true;
    // The value is what counts, whatever mode the station grades tests in.
    display_.resultText = EvaluateBreathResult(value, kNormalMode, settings.lowThreshold,
                                               settings.highThreshold, checkUnit_)
                              .text;
}

// The marks go out but resultText stays, so the last result remains readable while the cycle is
// idle.
void BreathCycle::OnEnd() {
    display_.ready = display_.blowing = display_.analyzing = display_.completion = false;
    display_.previewFrozen = false;
    SetState(BreathCycleState::Idle);
}

bool BreathCycle::SetState(BreathCycleState state) {
    if (state == state_) {
        return false;
    }
    state_ = state;
    return true;
}

void BreathCycle::Send(const char* command) {
    if (io_.send) {
        io_.send(command);
    }
}
