#pragma once
// The QERVO station's link to its analyzer: the serial port, the link-state
// gate the port's reader reads, the connection check at Connect and the two
// watchdog polls after a device change, and the orderly release.
//
// Not a window and never waits in place: every wait is a step of a small state
// machine driven by the port's frames and a timer, and ends as soon as the
// analyzer's answer arrives. The window layer listens to the signals.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/serial/serial_port.h"
#include "qervo/analyzer/wire_protocol.h"

struct StationConfig;

inline constexpr const char* kOpenFailedText = "Failed to Open Serial Port";

class AnalyzerLink : public QObject {
    Q_OBJECT
  public:
    // Connects with the port and speed of `settings`; a search writes the port
    // it found into them.
    explicit AnalyzerLink(StationConfig& settings, QObject* parent = nullptr);
    ~AnalyzerLink() override;

    SerialPort& port() { return port_; }
    // Who reads the analyzer's frames now. Only this object changes it, through
    // the steps below and its own waits; the port's reader thread reads it.
    LinkState state() const { return static_cast<LinkState>(state_.load()); }

    // The measure dialog takes the frames, or it sent a test command: the
    // test's frames are announced, and no link check answers.
    void StartTest() { SetState(LinkState::TestStarted); }
    // A test's result was stored: Enter now closes the measure dialog.
    void MarkResultStored() { SetState(LinkState::ResultStored); }
    // The analyzer is ready after a stored result: the next test may start.
    void ReadyAfterResult();
    // The station ends: the analyzer is told once that the station lets go of
    // it ("$U0000\r\n" while the state is not Idle), and no frame is announced
    // any more. The port stays open for the end of the program.
    void LetGoAtExit();
    // Tests: the link put straight into `state`.
    void SetStateForTesting(LinkState state) { SetState(state); }

    bool connected() const { return connected_; }
    // The analyzer's last answer to the probe ("i7..."), without its line end.
    const std::string& probeAnswer() const { return probeAnswer_; }
    bool busy() const { return busy_; }
    // Up from the first answer until a release; stays true while a watchdog
    // poll has cleared `connected` to wait for the next answer.
    bool linkUp() const { return linkUp_; }
    // A watchdog poll waits for its answer.
    bool polling() const { return step_ == Step::FirstPoll || step_ == Step::SecondPoll; }

    // Connect by the configured port or by automatic search. Does nothing
    // while busy or connected. Ends with `linked` or `connectFailed`, then
    // busyChanged(false).
    void Connect();

    // What the latest failed Connect found, for the line under
    // kOpenFailedText: the configured port's open failure (`cause`, as
    // connectFailed carried it), or after an automatic search the ports
    // present and the analyzer's ports tried.
    std::string ConnectFailureText(const SerialOpenFailure& cause) const;

    // The presence check on one frame (the view's reading of analyzer frames).
    void HandleFrame(const QByteArray& frame);

    // One watchdog tick: with a device change reported (`deviceChanged`) the
    // analyzer is polled, twice when it misses the first poll; missing both
    // ends in `linkLost`. A tick while the link is unconfirmed (a poll or a
    // check waits) does nothing besides `deviceChangeSeen`.
    void WatchdogTick(bool deviceChanged);

    // The port is opened (after its settle pause) and closed once, as the
    // first update does; nothing happens while a port is open or pending.
    void OpenAndCloseOnce();

    // Link release: "$U0000\r\n" while the link state is not 0, state 0, port
    // closed. Does nothing when the link is not up.
    void Release();
    // Marks the link as down (after a release or a lost link).
    void MarkDisconnected();

  signals:
    // The analyzer answered for the first time (also after a poll's answer).
    void linked();
    // No port answered Connect: the window shows kOpenFailedText with `cause`,
    // why the latest open failed.
    void connectFailed(const SerialOpenFailure& cause);
    // Connect starts (true) or ends (false).
    void busyChanged(bool busy);
    // The device-change report of a tick was looked at: the frame clears it.
    void deviceChangeSeen();
    // The analyzer missed both polls: the view lets go of the link.
    void linkLost();

  private:
    enum class Step { Idle, FirstUpdateOpen, ConnectOpen, Checking, FirstPoll, SecondPoll };

    void SetState(LinkState state) { state_ = static_cast<std::int32_t>(state); }
    void SetBusy(bool busy);
    void NoteProbeAnswer(const QByteArray& frame);
    void TryNextCandidate();
    void PortOpened(int code);
    void StartCheck();
    void CheckEnded(bool answered);
    void FinishConnect(bool linkedUp);
    void StartPoll(Step which);
    void PollEnded(bool answered);
    void WaitEnded();

    StationConfig& settings_;
    SerialPort port_;
    std::atomic<std::int32_t> state_{0};  // a LinkState; the port's gate
    QTimer answerWait_;                   // the time an answer may take
    Step step_ = Step::Idle;
    std::vector<int> candidates_;  // ports still to try in this Connect
    // The latest search: every serial port present, and the analyzer's tried.
    std::vector<std::string> presentPorts_;
    std::vector<int> triedPorts_;
    bool searching_ = false;
    bool connected_ = false;
    std::string probeAnswer_;
    bool busy_ = false;
    bool linkUp_ = false;
};
