#pragma once
// A day at a station with the keyboard alone, on an X server of the test's
// own without a window manager, as a kiosk runs the station. The keys are
// real key presses on the X server (xdotool), so they reach whatever window
// has the keyboard: a dialog that did not take it, a list that traps Tab or a
// command without a key stops the day.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/bare_x_server.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace keyboard_day {

constexpr int kWaitMs = 20000;

// The X server of this program: every window of the test is on it.
class KioskDisplay {
  public:
    static KioskDisplay& Get() {
        static KioskDisplay display;
        return display;
    }
    const std::string& whyNot() const { return why_; }
    std::string name() const { return server_ != nullptr ? server_->display() : std::string(); }

  private:
    KioskDisplay() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            why_ = "xdotool is not installed (Debian package xdotool)";
            return;
        }
        server_ = std::make_unique<BareXServer>(folder_.path(), QSize(1280, 1024));
        why_ = server_->whyNot();
        if (!why_.empty()) {
            return;
        }
        qputenv("DISPLAY", QByteArray::fromStdString(server_->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        TestApp();
    }
    ScratchFolder folder_;
    std::unique_ptr<BareXServer> server_;
    std::string why_;
};

// Keys pressed on the X server, as the operator's keyboard presses them; the
// station handles each before the next.
class Keyboard {
  public:
    explicit Keyboard(std::string display) : display_(std::move(display)) {}

    // xdotool key names: "F5", "Tab", "space", "Down", "ctrl+q".
    void Press(const QString& key) { Run({QStringLiteral("key"), key}); }
    void Type(const QString& text) {
        Run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    // Tab until `control` has the keyboard; false when Tab never gets there.
    bool TabTo(QWidget* control) {
        for (int presses = 0; presses < 30; ++presses) {
            if (QApplication::focusWidget() == control) {
                return true;
            }
            Press(QStringLiteral("Tab"));
        }
        return QApplication::focusWidget() == control;
    }

  private:
    void Run(QStringList arguments) {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display_));
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStringLiteral("xdotool"), arguments);
        xdotool.waitForFinished(kWaitMs);
        // The X server hands the keys on; the station handles them.
        QTest::qWait(80);
    }
    std::string display_;
};

template <typename T>
T* ActiveWindowOf() {
    return qobject_cast<T*>(QApplication::activeWindow());
}

// The window of type T once it is shown and has the keyboard.
template <typename T>
T* WaitForActive() {
    T* found = nullptr;
    const bool active =
        QTest::qWaitFor([&] { return (found = ActiveWindowOf<T>()) != nullptr; }, kWaitMs);
    return active ? found : nullptr;
}

// A dialog opens centred over the main window: within the frame a window
// manager would draw, which Qt allows for even where none is drawn, and as
// far as the screen lets a tall dialog go.
inline void ExpectCentredOver(const QWidget& dialog, const QWidget& mainWindow) {
    const QPoint offset = dialog.geometry().center() - mainWindow.geometry().center();
    const QRect screen = mainWindow.screen()->availableGeometry();
    const bool stoppedByTheScreen = dialog.geometry().top() <= screen.top() + 50 ||
                                    dialog.geometry().bottom() >= screen.bottom() - 50;
    EXPECT_LE(std::abs(offset.x()), 30) << dialog.metaObject()->className();
    if (!stoppedByTheScreen) {
        EXPECT_LE(std::abs(offset.y()), 50) << dialog.metaObject()->className();
    }
}

class KeyboardDay : public testing::Test {
  protected:
    void SetUp() override {
        if (!KioskDisplay::Get().whyNot().empty()) {
            GTEST_SKIP() << KioskDisplay::Get().whyNot();
        }
    }
    Keyboard keys_{KioskDisplay::Get().name()};
};

}  // namespace keyboard_day
