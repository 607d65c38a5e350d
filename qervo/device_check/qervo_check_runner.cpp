/*
 * Drives the station's measurement cycle through one check and reports it by the progressed and
 * ended signals. Begin puts the cycle in check mode, routes the analyzer's frames to it and has
 * the link start a test. Each step of the cycle then arrives in CycleStepped, which starts the
 * cycle once that is allowed and later passes on the value. LetGo takes back the check mode and
 * the frame routing, also on destruction.
 */
#include "qervo/device_check/qervo_check_runner.h"

#include "common/programme/programme.h"
#include "qervo/measure/measurement_cycle.h"
#include "qervo/station/station_context.h"

QervoCheckRunner::QervoCheckRunner(QervoStation& station) : station_(station) {
    connect(&station_, &QervoStation::cycleStepped, this, &QervoCheckRunner::CycleStepped);
}

QervoCheckRunner::~QervoCheckRunner() {
    LetGo();
}

Programme* QervoCheckRunner::programme() {
    return station_.programme();
}

std::string QervoCheckRunner::AnalyzerIdentity() const {
    return station_.AnalyzerIdentity();
}

bool QervoCheckRunner::Begin(std::string& refusal) {
    if (!station_.link().connected()) {
        refusal = "The analyzer is not linked: connect, then run the check.";
        return false;
    }
    MeasurementCycle& cycle = station_.cycle();
    cycle.Reset();
    cycle.SetCheckRun(true);
    station_.SetFrameReader(FrameReader::Cycle);
    station_.link().StartTest();
    waitingForReady_ = true;
    return true;
}

void QervoCheckRunner::CycleStepped(const CycleOutcome& outcome) {
    MeasurementCycle& cycle = station_.cycle();
    // The station's cycle also steps for ordinary tests, which must not be reported as a check.
    if (!cycle.checkRun()) {
        return;
    }
    if (waitingForReady_) {
        if (!cycle.startAllowed()) {
            return;
        }
        // Cleared before the start is tried, so a refused start is not repeated on the next step
        // and later steps are read as progress or results.
        waitingForReady_ = false;
        if (cycle.Start(StartCommand::Start) == StartOutcome::Sent) {
            emit progressed(
                QStringLiteral("Running the check: give the analyzer the reference sample."));
        } else {
            emit ended(std::nullopt, QStringLiteral("The analyzer could not be started: free "
                                                    "some disk space, then run the check."));
        }
        return;
    }
    if (!outcome.checkResult) {
        emit progressed(QStringLiteral("Running the check: ") +
                        QString::fromStdString(cycle.display().resultText));
        return;
    }
    // A result can come without a value; the check then ends with no value and a reason.
    if (!outcome.checkValue) {
        emit ended(
            std::nullopt,
            QStringLiteral("The analyzer gave a verdict, not a value: run the check again."));
        return;
    }
    emit ended(*outcome.checkValue, {});
}

void QervoCheckRunner::LetGo() {
    waitingForReady_ = false;
    MeasurementCycle& cycle = station_.cycle();
    // Makes a second call harmless, and leaves the frame reader alone when no check is running.
    if (!cycle.checkRun()) {
        return;
    }
    cycle.SetCheckRun(false);
    // No measure dialog is open while a check runs: the main view reads again.
    if (station_.frameReader() == FrameReader::Cycle) {
        station_.SetFrameReader(FrameReader::Link);
    }
}

void QervoCheckRunner::NoteCheck(const CheckRun& run, const CheckOutcome& outcome) {
    station_.NoteEvent(EventKind::DeviceCheck, CheckEventText(run, outcome));
}
