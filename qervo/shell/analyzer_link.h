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
#include <vector>

#include "common/serial/serial_port.h"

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
    // The link state (formerly the process-wide AnalyzerLinkState): 0 not
    // linked (no frame is announced), 1 the measure dialog is ready or a
    // command was sent, 2 a result has just been stored, 4 linked, 5 a link
    // check is pending. The port's reader thread only reads it.
    std::atomic<std::int32_t>& state() { return state_; }

    bool connected() const { return connected_; }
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
    // No port answered Connect: the window shows kOpenFailedText.
    void connectFailed();
    // Connect starts (true) or ends (false).
    void busyChanged(bool busy);
    // The device-change report of a tick was looked at: the frame clears it.
    void deviceChangeSeen();
    // The analyzer missed both polls: the view lets go of the link.
    void linkLost();

  private:
    enum class Step { Idle, FirstUpdateOpen, ConnectOpen, Checking, FirstPoll, SecondPoll };

    void SetBusy(bool busy);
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
    std::atomic<std::int32_t> state_{0};
    QTimer answerWait_;  // the time an answer may take
    Step step_ = Step::Idle;
    std::vector<int> candidates_;  // ports still to try in this Connect
    bool searching_ = false;
    bool connected_ = false;
    bool busy_ = false;
    bool linkUp_ = false;
};
