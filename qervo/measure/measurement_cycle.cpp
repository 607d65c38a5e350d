/*
 * Turns operator commands and analyzer frames into one pending record, which is armed, filled in
 * step by step and appended to the record file when its result arrives. A start or stop command
 * arms the record; OnFrame then classifies each frame, updates marks and texts, and passes results
 * on to OnResult. The pending test time doubles as the arming flag, so zero means that a result is
 * neither shown nor stored. The start permission and the subject choice both follow the last
 * recognised frame and are open only after Ready. During a device check the result takes a side
 * path that stores nothing.
 */
#include "qervo/measure/measurement_cycle.h"

#include <cstring>

#include "common/serial/serial_port.h"
#include "platform/clock.h"
#include "qervo/analyzer/analyzer_link.h"
#include "qervo/store/data_folder.h"

namespace {

// 0 stands for no fill. qRgb sets the alpha byte, so even black (0xff000000) stays distinct from
// it.
QRgb FillOf(const std::optional<Rgb>& colour) {
    return colour ? qRgb(colour->red, colour->green, colour->blue) : 0;
}

bool StartsFrameText(FrameKind kind) {
    // Every recognised frame but the result and the presence reply puts its state text up.
    return kind != FrameKind::Result && kind != FrameKind::PresenceReply &&
           kind != FrameKind::Ignored;
}

}  // namespace

// The port is captured by reference and must outlive the returned functions, while the program
// folder is copied. shutterSound stays empty, so OnFrame tests it before calling.
CycleIo StationCycleIo(SerialPort& port, const ProgramFolder& program) {
    CycleIo io;
    io.portOpen = [&port] { return port.IsOpen(); };
    io.send = [&port](const char* text) { port.Write(text); };
    io.freeDiskSpace = [program] { return FreeDiskSpace(program); };
    return io;
}

MeasurementCycle::MeasurementCycle(const ProgramFolder& program, StationConfig& settings,
                                   RecordFile& records, AnalyzerLink& link, CycleIo io)
    : program_(program), settings_(settings), records_(records), link_(link), io_(std::move(io)) {}

void MeasurementCycle::Reset() {
    pending_ = TestRecord{};
    startAllowed_ = false;
    display_ = CycleDisplay{};
    photo_ = PhotoState{};
}

void MeasurementCycle::SelectSubject(const SubjectEntry& subject) {
    // The copies use the pending record's field sizes; the build stops if these no longer add up
    // to the size of a subject entry.
    static_assert(sizeof(pending_.id) + sizeof(pending_.name) == sizeof(SubjectEntry));
    std::memcpy(pending_.id, subject.id, sizeof(pending_.id));
    std::memcpy(pending_.name, subject.name, sizeof(pending_.name));
}

StartOutcome MeasurementCycle::Start(StartCommand command) {
    if (!io_.portOpen() || !startAllowed_) {
        return StartOutcome::Ignored;
    }
    // A device check skips the guard. Otherwise the guard sees the pending record with the chosen
    // subject, and an empty answer lets the start go on.
    if (startGuard_ && !checkRun_) {
        startRefusal_ = startGuard_(pending_);
        if (!startRefusal_.empty()) {
            return StartOutcome::Refused;
        }
    }
    // Exactly the threshold still passes; only less is refused, before anything is sent or armed.
    if (io_.freeDiskSpace() < kFreeSpaceThreshold) {
        return StartOutcome::DiskFull;
    }
    SendAndArm(command == StartCommand::Start ? kStartCommand : kFastStartCommand);
    return StartOutcome::Sent;
}

void MeasurementCycle::Stop() {
    if (!io_.portOpen()) {
        return;
    }
    SendAndArm(kStopCommand);
}

void MeasurementCycle::SendAndArm(const char* command) {
    // The record counts as unarmed until the command is out and the thresholds are copied. The 1
    // is only a marker for armed(); the Analyzing frame replaces it with the real time.
    pending_.testTime = 0;
    io_.send(command);
    pending_.lowThreshold = settings_.lowThreshold;
    pending_.highThreshold = settings_.highThreshold;
    pending_.testTime = 1;
    link_.StartTest();
}

void MeasurementCycle::SetDisplayText(const std::string& text) {
    display_.resultText = text;
    display_.resultFill = 0;
    display_.unitText.clear();
}

CycleOutcome MeasurementCycle::OnFrame(const char* rawFrame) {
    CycleOutcome outcome;
    if (!io_.portOpen() || link_.state() == LinkState::Idle) {
        return outcome;
    }
    // The buffer is zeroed and one byte longer than the copy limit, so a frame cut at
    // kMaxFrameText still ends in a zero.
    char frame[kMaxFrameText + 1] = {};
    std::strncpy(frame, rawFrame, kMaxFrameText);

    // Runs ahead of the classification, because a presence reply leaves the function just below
    // and the listener would otherwise miss it.
    const PresenceOutcome presence = CheckPresence(link_.state(), frame);
    if (presence != PresenceOutcome::Nothing && presenceListener_) {
        presenceListener_(presence);
    }

    const FrameKind kind = ClassifyFrame(frame);
    if (kind == FrameKind::PresenceReply || kind == FrameKind::Ignored) {
        return outcome;  // unknown frames change nothing, not even the subject choice
    }
    ApplyStateMarkEffect(StateMarkEffectOf(kind), display_.marks);
    // Any recognised frame other than Ready withdraws the permission, so after a result the next
    // start waits for a new Ready.
    startAllowed_ = kind == FrameKind::Ready;
    outcome.displayChanged = true;

    if (StartsFrameText(kind)) {
        SetDisplayText(FrameDisplayText(kind));
    }
    switch (kind) {
        case FrameKind::Ready:
            link_.ReadyAfterResult();
            break;
        case FrameKind::Trigger:
            // Disarms until Analyzing. A normal test takes the time through 1 (sent), 0 (Trigger)
            // and the clock's time (Analyzing); a result straight after Trigger is not stored.
            pending_.testTime = 0;
            break;
        case FrameKind::Analyzing:
            pending_.testTime = ClockNow();
            pending_.photoFlag = settings_.webCam != 0 ? 1 : 0;
            if (settings_.webCam != 0) {
                // Gets the pending record, so its time and photo flag are set first.
                TakePhoto(program_, photo_, pending_);
                if (settings_.sound != 0 && io_.shutterSound) {
                    io_.shutterSound();
                }
            }
            break;
        case FrameKind::Result:
            if (!OnResult(frame, outcome)) {
                return outcome;  // abandoned: the subject choice is left as it was
            }
            break;
        default:
            break;
    }

    // Only a change is reported: Ready then Trigger goes from true to false and sets the flag,
    // while a following Analyzing stays false and does not.
    const bool choiceEnabled = startAllowed_;
    outcome.subjectChoiceChanged = display_.subjectChoiceEnabled != choiceEnabled;
    display_.subjectChoiceEnabled = choiceEnabled;
    return outcome;
}

void MeasurementCycle::ShowResult(const DecodedResult& result) {
    display_.resultText = ResultDisplayText(result);
    display_.resultFill = FillOf(ResultBackground(result));
}

void MeasurementCycle::ShowCheckResult(const DecodedResult& result, CycleOutcome& outcome) {
    display_.unitText = result.kind == ResultKind::Verdict ? std::string() : result.unitText;
    ShowResult(result);
    // The link moves on as after a stored result, though a check appends nothing.
    link_.MarkResultStored();
    outcome.checkResult = true;
    if (result.kind != ResultKind::Verdict) {
        outcome.checkValue = result.value;
    }
    // The check is over: the next frame may not take another one for it.
    pending_.testTime = 0;
}

bool MeasurementCycle::OnResult(const char* frame, CycleOutcome& outcome) {
    const DecodedResult result = DecodeResultFrame(frame);
    // Kept even for an unarmed result; for a stored one it also becomes the record's mode below.
    settings_.resultKind = result.kind == ResultKind::Verdict ? 0 : 1;
    if (!armed()) {
        return true;
    }
    if (checkRun_) {
        ShowCheckResult(result, outcome);
        return true;
    }
    if (settings_.webCam != 0) {
        if (photo_.tempPath.empty()) {
            // No photo yet in this dialog: the move names the file it looked for.
            SetPhotoPaths(program_, photo_, pending_);
        }
        // The move comes before the append, so with Web CAM on a record is stored only once its
        // photo has been moved.
        const PhotoMoveResult move = MovePhoto(program_, photo_);
        if (!move.moved) {
            outcome.photoError = move.error;  // nothing of the cycle is touched
            return false;
        }
    }

    if (result.kind == ResultKind::Verdict) {
        pending_.verdict = result.verdict == Verdict::Fail ? 1 : 0;
        display_.unitText.clear();
    } else {
        pending_.value = static_cast<float>(result.value);
        pending_.unitCode = static_cast<std::uint8_t>(UnitCodeAfter(result, pending_.unitCode));
        display_.unitText = result.unitText;
    }
    ShowResult(result);
    link_.MarkResultStored();
    pending_.mode = static_cast<std::uint8_t>(settings_.resultKind);
    outcome.stored = records_.Append(pending_, settings_.autoMonthlyBackup != 0);
    outcome.appendedRecord = outcome.stored->index;
    return true;
}
