/*
 * Adapts the station's measurement cycle to the interface of the device check. Begin starts the
 * cycle in check mode, the station's signals are passed on as progress and as the final value, and
 * LetGo ends the mode again.
 */
#include "breath/shell/breath_check_runner.h"

#include "breath/station/breath_station.h"
#include "common/programme/programme.h"

BreathCheckRunner::BreathCheckRunner(BreathStation& station) : station_(station) {
    // Ordinary measurements change the same display, so the text is passed on only while the cycle
    // is in a check run.
    connect(&station_, &BreathStation::cycleDisplayChanged, this, [this] {
        if (station_.cycle().checkRun()) {
            emit progressed(QStringLiteral("Running the check: ") +
                            QString::fromStdString(station_.cycle().display().resultText));
        }
    });
    connect(&station_, &BreathStation::checkResulted, this,
            [this](double value) { emit ended(value, {}); });
}

BreathCheckRunner::~BreathCheckRunner() {
    // Also reached when Begin was refused or never called, so EndCheck has to accept a station
    // with no check running.
    LetGo();
}

Programme* BreathCheckRunner::programme() {
    return station_.programme();
}

std::string BreathCheckRunner::AnalyzerIdentity() const {
    return station_.AnalyzerIdentity();
}

bool BreathCheckRunner::Begin(std::string& refusal) {
    // The refusal text is written only when false is returned; outcomes other than a sent recall
    // or a missing port count as a test under way.
    switch (station_.StartCheck()) {
        case MeasureOutcome::RecallSent:
            return true;
        case MeasureOutcome::NoPort:
            refusal = "The analyzer is not linked: connect, then run the check.";
            return false;
        default:
            refusal = "A test is under way: run the check when it has ended.";
            return false;
    }
}

void BreathCheckRunner::LetGo() {
    station_.EndCheck();
}

void BreathCheckRunner::NoteCheck(const CheckRun& run, const CheckOutcome& outcome) {
    station_.NoteEvent(EventKind::DeviceCheck, CheckEventText(run, outcome));
}
