#pragma once
// An X server of the test's own on a free display, without a window manager,
// as a kiosk runs the station: Xvfb picks the display number and writes it to
// a file, so no display of the machine is taken or guessed.
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <string>

class BareXServer {
  public:
    // `folder` holds the display number's file.
    explicit BareXServer(const std::string& folder, QSize screen = QSize(1024, 768));
    ~BareXServer();
    BareXServer(const BareXServer&) = delete;
    BareXServer& operator=(const BareXServer&) = delete;

    const std::string& display() const { return display_; }
    // Why the server is not there (empty when it runs).
    const std::string& whyNot() const { return why_; }
    // The environment of a Qt program on this server (xcb, no Wayland).
    QProcessEnvironment ClientEnvironment() const;

  private:
    bool ReadNumber();

    std::string numberFile_;
    QProcess process_;
    std::string display_;
    std::string why_;
};
