#include "qervo/shell/analyzer_link.h"

#include "common/serial/comm_port.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "qervo/analyzer/port_discovery.h"
#include "qervo/analyzer/wire_protocol.h"
#include "qervo/shell/station_config.h"

AnalyzerLink::AnalyzerLink(StationConfig& settings, QObject* target, AnalyzerLinkHooks hooks)
    : settings_(settings), target_(target), hooks_(std::move(hooks)) {}

void AnalyzerLink::SetBusy(bool busy) {
    busy_ = busy;
    if (hooks_.busyChanged) {
        hooks_.busyChanged(busy);
    }
}

bool AnalyzerLink::Connect() {
    if (busy_ || connected_) {
        return connected_;
    }
    SetBusy(true);
    const bool linked =
        settings_.usbAutoSearch == 0 ? ConnectByConfiguredPort() : ConnectBySearch();
    if (!linked) {
        ShowMessage(kOpenFailedText);
    }
    SetBusy(false);
    return linked;
}

bool AnalyzerLink::ConnectByConfiguredPort() {
    if (CommOpen(settings_.comPort, target_, settings_.baudIndex) == kCommOk && CheckConnection()) {
        return true;
    }
    CommClose();
    return false;
}

bool AnalyzerLink::ConnectBySearch() {
    connected_ = false;
    for (const PortCandidate& candidate : EnumeratePortCandidates()) {
        // Only the analyzer's own bridge names the maker in its texts.
        if (!IsAnalyzerCandidate(candidate)) {
            continue;
        }
        const int port = PortNumberOfName(candidate.portName);
        if (CommOpen(port, target_, settings_.baudIndex) != kCommOk) {
            continue;
        }
        // Remembered in the settings in force; the next ConfigSave writes it.
        settings_.comPort = port;
        if (CheckConnection()) {
            return true;
        }
        CommClose();
    }
    return false;
}

bool AnalyzerLink::CheckConnection() {
    CommWrite(kProbeCommand);
    AnalyzerLinkState = kLinkLinked;
    return PumpUntil(kConnectProbeSteps, kProbeStepMs, [this] { return connected_; });
}

bool AnalyzerLink::Poll() {
    AnalyzerLinkState = kLinkPollPending;
    connected_ = false;
    CommWrite(kProbeCommand);
    const bool answered = PumpUntil(kPollProbeSteps, kProbeStepMs, [this] { return connected_; });
    // A Disconnect handled during the wait has set the idle state; keep it.
    if (linkUp_) {
        AnalyzerLinkState = kLinkLinked;
    }
    return answered;
}

void AnalyzerLink::HandleReceiveOk() {
    if (!CommIsOpen() || AnalyzerLinkState == kLinkIdle) {
        return;
    }
    char frame[256] = {};
    if (CommTakeFrame(frame) <= 0) {
        return;
    }
    HandleFrame(frame);
}

void AnalyzerLink::HandleFrame(const char* frame) {
    const PresenceOutcome outcome = CheckPresence(AnalyzerLinkState, frame);
    if (outcome == PresenceOutcome::Nothing) {
        return;
    }
    if (outcome == PresenceOutcome::Connected && !connected_) {
        linkUp_ = true;
        if (hooks_.linked) {
            hooks_.linked();
        }
    }
    connected_ = true;
}

bool AnalyzerLink::WatchdogTick() {
    // A tick that comes while another wait has cleared `connected` finds no
    // link to check.
    bool passed = true;
    if (connected_ && hooks_.deviceChanged && hooks_.deviceChanged()) {
        passed = Poll();
    }
    if (hooks_.clearDeviceChange) {
        hooks_.clearDeviceChange();
    }
    if (passed) {
        return true;
    }
    // A Disconnect handled during the first poll has already let go of the link.
    if (!linkUp_) {
        return true;
    }
    const bool second = Poll();
    return second || !linkUp_;
}

void AnalyzerLink::Release() {
    // While a poll waits `connected` is false, yet the link is still up and
    // must be released.
    if (!connected_ && !linkUp_) {
        return;
    }
    if (AnalyzerLinkState != kLinkIdle) {
        CommWrite(kReleaseCommand);
    }
    AnalyzerLinkState = kLinkIdle;
    CommClose();
    linkUp_ = false;
}

void AnalyzerLink::MarkDisconnected() {
    connected_ = false;
    linkUp_ = false;
}
