/*
 * Runs the analyzer link as a chain of steps: step_ names the wait under way, and the port's
 * openFinished, an incoming frame or the answerWait_ timeout moves it on. A connect opens one
 * candidate port after another, writes the probe and keeps the first port that answers. A device
 * change on a live link triggers up to two more probes. While those wait, connected_ is false but
 * linkUp_ stays true, so code that asks whether there is a link to release must look at both.
 * state_ decides which frames count as answers, so it is set together with each probe.
 */
#include "qervo/analyzer/analyzer_link.h"

#include "common/serial/port_discovery.h"
#include "common/serial/serial_open_failure.h"
#include "qervo/analyzer/qervo_serial.h"
#include "qervo/settings/config_entries.h"

#include <QLoggingCategory>

namespace {
// Info and above by default; QT_LOGGING_RULES="qervo.*.debug=true" adds the details.
Q_LOGGING_CATEGORY(lcQervoLink, "qervo.link", QtInfoMsg)

// "COM3, COM5"
template <typename Names>
std::string PortList(const Names& names) {
    std::string list;
    for (const auto& name : names) {
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list;
}

std::vector<std::string> PortNames(const std::vector<int>& numbers) {
    std::vector<std::string> names;
    names.reserve(numbers.size());
    for (const int number : numbers) {
        names.push_back("COM" + std::to_string(number));
    }
    return names;
}
}  // namespace

AnalyzerLink::AnalyzerLink(StationConfig& settings, QObject* parent)
    : QObject(parent), settings_(settings), port_(kQervoComm) {
    // The port keeps a pointer to state_, so each SetState here takes effect for the port at once,
    // without a further call.
    port_.SetGate(&state_);
    answerWait_.setSingleShot(true);
    answerWait_.setTimerType(Qt::PreciseTimer);
    connect(&answerWait_, &QTimer::timeout, this, &AnalyzerLink::WaitEnded);
    connect(&port_, &SerialPort::openFinished, this, &AnalyzerLink::PortOpened);
}

// Closes the port in the body, while state_ still exists: members are destroyed in reverse order
// of declaration, so state_ goes before port_, which holds its address.
AnalyzerLink::~AnalyzerLink() {
    answerWait_.stop();
    port_.Close();
}

void AnalyzerLink::SetBusy(bool busy) {
    busy_ = busy;
    emit busyChanged(busy);
}

// ---- Connect: open, check, next port ----

void AnalyzerLink::Connect() {
    if (busy_ || connected_ || polling()) {
        return;
    }
    SetBusy(true);
    candidates_.clear();
    presentPorts_.clear();
    searching_ = settings_.usbAutoSearch != 0;
    if (!searching_) {
        candidates_.push_back(settings_.comPort);
    } else {
        connected_ = false;
        for (const PortCandidate& candidate : EnumeratePortCandidates()) {
            presentPorts_.push_back(candidate.portName);
            // Only the analyzer's own bridge names the maker in its texts.
            if (IsAnalyzerCandidate(candidate)) {
                candidates_.push_back(PortNumberOfName(candidate.portName));
            }
        }
    }
    // Copied before the attempts use up candidates_, so that the log and ConnectFailureText can
    // still list every port of the search.
    triedPorts_ = candidates_;
    TryNextCandidate();
}

void AnalyzerLink::TryNextCandidate() {
    if (candidates_.empty()) {
        FinishConnect(false);
        return;
    }
    // The candidate stays at the front of the list during the open; PortOpened reads it there and
    // then removes it.
    step_ = Step::ConnectOpen;
    port_.OpenAfterPause(candidates_.front(), settings_.baudIndex);
}

// Serves both kinds of open, told apart by step_. The one from OpenAndCloseOnce closes the port
// again whatever the code says; a report that belongs to neither step is ignored.
void AnalyzerLink::PortOpened(int code) {
    if (step_ == Step::FirstUpdateOpen) {
        step_ = Step::Idle;
        port_.Close();
        return;
    }
    if (step_ != Step::ConnectOpen) {
        return;
    }
    const int port = candidates_.front();
    // Removed before the result is looked at, so a failed open or an unanswered check goes on to
    // the next port and cannot retry this one.
    candidates_.erase(candidates_.begin());
    if (code != kCommOk) {
        qCInfo(lcQervoLink, "COM%d could not be opened (failure code %d)", port, code);
        port_.Close();
        if (!searching_) {
            candidates_.clear();
        }
        TryNextCandidate();
        return;
    }
    if (searching_) {
        // Remembered in the settings in force; the next ConfigSave writes it.
        settings_.comPort = port;
    }
    qCInfo(lcQervoLink, "COM%d opened; checking for the analyzer", port);
    StartCheck();
}

void AnalyzerLink::StartCheck() {
    step_ = Step::Checking;
    port_.Write(kProbeCommand);
    SetState(LinkState::Linked);
    if (connected_) {  // answered while the command was being written
        CheckEnded(true);
        return;
    }
    // This is the longest wait, not a fixed one: HandleFrame ends the check as soon as an answer
    // comes, and WaitEnded ends it otherwise.
    answerWait_.start(kConnectProbeSteps * kProbeStepMs);
}

// Stopping the timer first keeps a late timeout from ending the step that follows. An answered
// check leaves the port open; an unanswered one closes it before the next candidate is opened.
void AnalyzerLink::CheckEnded(bool answered) {
    answerWait_.stop();
    step_ = Step::Idle;
    if (answered) {
        FinishConnect(true);
        return;
    }
    port_.Close();
    TryNextCandidate();
}

void AnalyzerLink::FinishConnect(bool linkedUp) {
    step_ = Step::Idle;
    candidates_.clear();
    if (!linkedUp) {
        if (searching_) {
            qCInfo(lcQervoLink, "Connect found no analyzer (ports present: %s; tried: %s)",
                   presentPorts_.empty() ? "none" : PortList(presentPorts_).c_str(),
                   triedPorts_.empty() ? "none" : PortList(PortNames(triedPorts_)).c_str());
        } else {
            qCInfo(lcQervoLink, "Connect found no analyzer");
        }
        // Emitted while busy_ is still true, so a slot that calls Connect directly from this
        // signal gets no new attempt; that works once busyChanged(false) has been sent.
        emit connectFailed(port_.lastOpenFailure());
    }
    SetBusy(false);
}

// Picks the text by how far the search got: ports tried without an answer (3 and 5 read "COM3,
// COM5"), no port present, or ports present but none of them the analyzer's. Without a search, the
// open failure alone is the text.
std::string AnalyzerLink::ConnectFailureText(const SerialOpenFailure& cause) const {
    std::string failure = SerialOpenFailureText(cause);
    if (!searching_) {
        return failure;
    }
    if (!triedPorts_.empty()) {
        return "No analyzer answered on the ports tried (" + PortList(PortNames(triedPorts_)) +
               "). The last one: " + failure;
    }
    const std::string whatToDo =
        " Check that the analyzer is plugged in and switched on, or turn the automatic search "
        "off and choose its port in the settings.";
    if (presentPorts_.empty()) {
        return "No analyzer found: no serial port is present." + whatToDo;
    }
    return "No analyzer found: none of the serial ports present (" + PortList(presentPorts_) +
           ") is the analyzer's USB port." + whatToDo;
}

// ---- frames ----

void AnalyzerLink::NoteProbeAnswer(const QByteArray& frame) {
    if (!frame.startsWith('i')) {
        return;  // "END" answers a check too, but says nothing of the analyzer
    }
    // Kept short and printable: it names the analyzer in the testing programme.
    probeAnswer_.clear();
    for (const char c : frame.left(16)) {
        // Drops spaces, control characters and bytes above 126, so "i7 A\r\n" is kept as "i7A".
        // Bytes from 128 up fail one of the two tests whether char is signed or not.
        if (c > ' ' && c < 127) {
            probeAnswer_ += c;
        }
    }
}

void AnalyzerLink::HandleFrame(const QByteArray& frame) {
    if (!port_.IsOpen() || state() == LinkState::Idle) {
        return;
    }
    const PresenceOutcome outcome = CheckPresence(state(), frame.constData());
    if (outcome == PresenceOutcome::Nothing) {
        return;
    }
    NoteProbeAnswer(frame);
    // A poll's answer has the outcome Answering, so it sets connected_ again without emitting
    // linked. Further answers in the Linked state find connected_ already true and are not first
    // either.
    const bool first = outcome == PresenceOutcome::Connected && !connected_;
    if (first) {
        linkUp_ = true;
    }
    connected_ = true;
    if (first) {
        qCInfo(lcQervoLink, "Linked to the analyzer on COM%d", settings_.comPort);
        emit linked();
    }
    if (step_ == Step::Checking) {
        CheckEnded(true);
    } else if (polling()) {
        PollEnded(true);
    }
}

// ---- watchdog ----

void AnalyzerLink::WatchdogTick(bool deviceChanged) {
    // A tick that comes while another wait has cleared `connected` finds no
    // link to check.
    if (connected_ && !polling() && deviceChanged) {
        // The report is not cleared yet: deviceChangeSeen follows when the first poll ends, or
        // when Release cuts the poll short.
        StartPoll(Step::FirstPoll);
        return;
    }
    emit deviceChangeSeen();
}

void AnalyzerLink::StartPoll(Step which) {
    step_ = which;
    // Set before the probe is written, so that the answer is judged by the rule for polls, where
    // "i7" counts and "END" does not.
    SetState(LinkState::PollPending);
    // Cleared so that WaitEnded can pass connected_ on as the result: it is true again only if an
    // answer came during the wait.
    connected_ = false;
    port_.Write(kProbeCommand);
    answerWait_.start(kPollProbeSteps * kProbeStepMs);
}

void AnalyzerLink::PollEnded(bool answered) {
    answerWait_.stop();
    // Kept because step_ must be Idle before the signal below, so that its slots see polling() as
    // false, while the code after it still needs to know which poll ended.
    const Step ended = step_;
    step_ = Step::Idle;
    // A Disconnect handled during the wait has set the idle state; keep it.
    if (linkUp_) {
        SetState(LinkState::Linked);
    }
    if (ended == Step::FirstPoll) {
        emit deviceChangeSeen();
    }
    // linkUp_ is read again after the signal, since a slot may have released the link; a second
    // poll would then write to a closed port.
    if (answered || !linkUp_) {
        return;
    }
    if (ended == Step::FirstPoll) {
        StartPoll(Step::SecondPoll);
    } else {
        qCWarning(lcQervoLink, "Link lost on COM%d: the analyzer missed two polls",
                  settings_.comPort);
        // linkUp_ is still true here, so a Release called in response still sends the release
        // command and closes the port.
        emit linkLost();
    }
}

void AnalyzerLink::WaitEnded() {
    if (step_ == Step::Checking) {
        CheckEnded(connected_);
    } else if (polling()) {
        PollEnded(connected_);
    }
}

// ---- first update, release ----

void AnalyzerLink::OpenAndCloseOnce() {
    if (port_.IsOpen() || port_.OpenPending() || step_ != Step::Idle) {
        return;
    }
    // PortOpened sees this step and closes the port as soon as the open has finished, whether it
    // succeeded or not.
    step_ = Step::FirstUpdateOpen;
    port_.OpenAfterPause(settings_.comPort, settings_.baudIndex);
}

void AnalyzerLink::Release() {
    // While a poll waits `connected` is false, yet the link is still up and
    // must be released.
    if (!connected_ && !linkUp_) {
        return;
    }
    if (polling()) {
        // The poll has nothing left to wait for once the port is closed.
        answerWait_.stop();
        step_ = Step::Idle;
        // PollEnded will not run for this poll any more, so the device-change report is cleared
        // here instead.
        emit deviceChangeSeen();
    }
    if (state() != LinkState::Idle) {
        // The command must go out before the state turns Idle and the port closes, because both
        // this test and the write depend on them.
        port_.Write(kReleaseCommand);
    }
    SetState(LinkState::Idle);
    port_.Close();
    linkUp_ = false;
    qCInfo(lcQervoLink, "Link on COM%d released", settings_.comPort);
}

void AnalyzerLink::LetGoAtExit() {
    if (!port_.IsOpen()) {
        return;
    }
    if (state() != LinkState::Idle) {
        port_.Write(kReleaseCommand);
    }
    // With the state Idle, a second call or a later Release does not send the command again.
    SetState(LinkState::Idle);
}

void AnalyzerLink::ReadyAfterResult() {
    // A ready report in another state changes nothing, so it cannot turn an idle or merely linked
    // station into one with a test started.
    if (state() == LinkState::ResultStored) {
        SetState(LinkState::TestStarted);
    }
}

void AnalyzerLink::MarkDisconnected() {
    connected_ = false;
    linkUp_ = false;
}
