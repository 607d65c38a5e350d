#pragma once
// The main view's half of the analyzer link: the connection check at Connect,
// the two watchdog polls after a device change, and the orderly release.
// Not a window: the view forwards its commands, timer ticks and Receive-ok
// frames here and reacts to the hooks. Every wait pumps the user-interface
// thread's events in 100 ms steps, so frames, timers and input are handled.
#include <functional>
#include <string>

class QObject;
struct StationConfig;

struct AnalyzerLinkHooks {
    // The analyzer answered for the first time: connected look, device-change
    // flag cleared, watchdog started.
    std::function<void()> linked;
    // Busy starts (true) or ends (false): the view shows the wait cursor.
    std::function<void(bool)> busyChanged;
    // The frame's device-change flag: read, and clear.
    std::function<bool()> deviceChanged;
    std::function<void()> clearDeviceChange;
};

inline constexpr const char* kOpenFailedText = "Failed to Open Serial Port";

class AnalyzerLink {
  public:
    // Connects with the port and speed of `settings`; a search writes the port
    // it found into them.
    AnalyzerLink(StationConfig& settings, QObject* target, AnalyzerLinkHooks hooks);

    bool connected() const { return connected_; }
    bool busy() const { return busy_; }
    // Up from the first answer until a release; stays true while a watchdog
    // poll has cleared `connected` to wait for the next answer.
    bool linkUp() const { return linkUp_; }

    // Connect by the configured port or by automatic search; shows
    // "Failed to Open Serial Port" when no port answered. Does nothing while
    // busy or connected. True when the link is up afterwards.
    bool Connect();

    // Receive-ok: takes the latest frame and runs the presence check.
    void HandleReceiveOk();
    // The presence check on one frame (the view's reading of analyzer frames).
    void HandleFrame(const char* frame);

    // One watchdog tick. False when the analyzer missed both polls: the caller
    // stops the watchdog and disconnects.
    bool WatchdogTick();

    // Link release: "$U0000\r\n" while the link state is not 0, state 0, port
    // closed. Does nothing when the link is not up.
    void Release();
    // Marks the link as down (after a release or a lost link).
    void MarkDisconnected();

  private:
    bool OpenAndCheck(int port);
    bool CheckConnection();
    bool Poll();
    void SetBusy(bool busy);
    bool ConnectByConfiguredPort();
    bool ConnectBySearch();

    StationConfig& settings_;
    QObject* target_;
    AnalyzerLinkHooks hooks_;
    bool connected_ = false;
    bool busy_ = false;
    // The link is up from the first answer until a release, also while a poll
    // has cleared `connected_` to wait for the next answer.
    bool linkUp_ = false;
};
