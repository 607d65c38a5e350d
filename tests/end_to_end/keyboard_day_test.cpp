// A day at each station with the keyboard alone, on an X server of the test's
// own without a window manager, as a kiosk runs the station. The keys are
// real key presses on the X server (xdotool), so they reach whatever window
// has the keyboard: a dialog that did not take it, a list that traps Tab or a
// command without a key stops the day.
//
// QERVO: Registration, a new subject, Exit; Connect; Measure, the subject
// chosen, Start, a test stored from the simulated analyzer, OK; Result and a
// filter applied. Breath: Registration, a new subject, Exit; Measure with
// that subject, its level shown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_station.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/shell/station_dialogs.h"
#include "breath/subjects/registration_dialog.h"
#include "common/controls/text_button.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/window_placement.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/result_dialog.h"
#include "qervo/subjects/registration_dialog.h"
#include "resources/breath/dialogs/dialog_133.h"
#include "resources/breath/dialogs/dialog_197.h"
#include "tests/end_to_end/breath_simulator.h"
#include "tests/end_to_end/simulated_analyzer.h"
#include "tests/support/bare_x_server.h"
#include "tests/support/event_pump.h"
#include "tests/support/qt_app.h"

namespace {

constexpr int kWaitMs = 20000;

// The X server of this program: every window of the test is on it.
class KioskDisplay {
  public:
    static KioskDisplay& Get() {
        static KioskDisplay display;
        return display;
    }
    const std::string& whyNot() const { return why_; }
    const std::string& name() const { return server_->display(); }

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
    QTest::qWaitFor([&] { return (found = ActiveWindowOf<T>()) != nullptr; }, kWaitMs);
    return found;
}

// A dialog opens centred over the main window (within a few pixels of rounding).
void ExpectCentredOver(const QWidget& dialog, const QWidget& mainWindow) {
    const QPoint offset = dialog.geometry().center() - mainWindow.geometry().center();
    EXPECT_LE(offset.manhattanLength(), 8)
        << dialog.metaObject()->className() << " is " << offset.x() << "," << offset.y()
        << " off the main window's centre";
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

TEST_F(KeyboardDay, QervoFromRegistrationToAFilteredResultList) {
    MessageRecorder messages;
    StationOnSimulator simulated;
    StationConfig settings{};
    settings.resultKind = 1;
    settings.lowThreshold = 0.07f;
    settings.highThreshold = 0.15f;
    ASSERT_TRUE(simulated.Start(settings, {{"NONE", "ANYBODY"}}));
    CMainFrame& frame = simulated.frame();
    CQERVOView& view = simulated.view();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the main window has no keyboard";

    // Registration opens with the keyboard in its ID field.
    keys_.Press("F5");
    QPointer<RegistrationDialog> registration = WaitForActive<RegistrationDialog>();
    ASSERT_NE(registration, nullptr) << "Registration did not take the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), registration->control(kRegistrationIdEdit));
    ExpectCentredOver(*registration, frame);
    keys_.Type("R42");
    ASSERT_TRUE(keys_.TabTo(registration->control(kRegistrationNameEdit)));
    keys_.Type("Rita");
    ASSERT_TRUE(keys_.TabTo(registration->control(kRegistrationRegisterButton)));
    keys_.Press("space");
    ASSERT_TRUE(keys_.TabTo(registration->control(kRegistrationExitButton)))
        << "Tab stays in the list";
    keys_.Press("space");
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration.isNull() || !registration->isVisible(); },
                                kWaitMs));
    ASSERT_EQ(simulated.station().subjects().entries().size(), 2u);

    keys_.Press("F2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.connected(); }, kWaitMs)) << "no link";

    // Measure takes the keyboard; the subject is chosen in its list.
    keys_.Press("F6");
    QPointer<CMeasure> measure = WaitForActive<CMeasure>();
    ASSERT_NE(measure, nullptr) << "Measure did not take the keyboard";
    ExpectCentredOver(*measure, frame);
    auto* subjects = qobject_cast<QComboBox*>(measure->control(kSubjectChoice));
    ASSERT_TRUE(keys_.TabTo(subjects));
    for (int presses = 0; presses < 5 && subjects->currentText() != "R42"; ++presses) {
        keys_.Press("Down");
    }
    ASSERT_EQ(subjects->currentText(), "R42");
    ASSERT_TRUE(QTest::qWaitFor([&] { return measure->state().cycle.startAllowed(); }, kWaitMs));
    ASSERT_TRUE(keys_.TabTo(measure->control(kStartButton)));
    keys_.Press("space");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return simulated.station().records().count() == 1; }, 3 * kWaitMs))
        << "no test stored";
    EXPECT_STREQ(simulated.station().records().records()[0].id, "R42");
    ASSERT_TRUE(QTest::qWaitFor([&] { return measure->state().cycle.startAllowed(); }, kWaitMs));
    ASSERT_TRUE(keys_.TabTo(measure->control(kOkButton)));
    keys_.Press("space");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return measure.isNull() || !measure->isVisible(); }, kWaitMs));

    // Result lists the test; a filter by the placeholder ID leaves none.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the keyboard did not come back";
    keys_.Press("F7");
    CResult* results = WaitForActive<CResult>();
    ASSERT_NE(results, nullptr) << "Result did not take the keyboard";
    ASSERT_EQ(results->rowCount(), 1);
    ASSERT_TRUE(keys_.TabTo(results->control(kResultAllIdsCheck)));
    keys_.Press("space");
    ASSERT_TRUE(keys_.TabTo(results->control(kResultIdEdit)));
    keys_.Type("NONE");
    ASSERT_TRUE(keys_.TabTo(results->control(kResultOkButton)));
    keys_.Press("space");
    EXPECT_TRUE(QTest::qWaitFor([&] { return results->rowCount() == 0; }, kWaitMs));
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
    results->hide();
}

TEST_F(KeyboardDay, BreathRegistrationAndMeasure) {
    SetResourceStation("breath");
    MessageRecorder messages;
    ScratchFolder base;
    ScratchFolder ports;
    BreathSimulator simulator(ports.path(), "0.1 M");
    if (!simulator.running()) {
        GTEST_SKIP() << "the analyzer simulator did not start";
    }
    ScopedStationPorts scopedPorts(ports.path());
    BreathStation station(base.path(), BREATH_RUNTIME_FOLDER);
    LoadStationConfig(station);
    station.config.settings.useSound = 0;
    CBreathFrame frame(station);
    new BreathStationDialogs(frame.view(), station);
    frame.view().OnInitialUpdate();
    ShowCoveringTheScreen(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the main window has no keyboard";
    ASSERT_TRUE(station.link.IsOpen());

    keys_.Press("F5");
    QPointer<CBreathRegistration> registration = WaitForActive<CBreathRegistration>();
    ASSERT_NE(registration, nullptr) << "Registration did not take the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), registration->control(kBreathRegistrationIdEdit));
    keys_.Type("B7");
    ASSERT_TRUE(keys_.TabTo(registration->control(kBreathRegistrationNameEdit)));
    keys_.Type("Bea");
    ASSERT_TRUE(keys_.TabTo(registration->control(kBreathRegistrationRegisterButton)));
    keys_.Press("space");
    ASSERT_TRUE(keys_.TabTo(registration->control(kBreathRegistrationExitButton)))
        << "Tab stays in the list";
    keys_.Press("space");
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration.isNull() || !registration->isVisible(); },
                                kWaitMs));
    const auto& entries = station.config.subjects;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const BreathSubjectEntry& entry) {
        return std::string(entry.id) == "B7" && std::string(entry.name) == "Bea";
    }));

    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the keyboard did not come back";
    keys_.Press("F6");
    CBreathMeasure* measure = WaitForActive<CBreathMeasure>();
    ASSERT_NE(measure, nullptr) << "Measure did not take the keyboard";
    ASSERT_TRUE(keys_.TabTo(measure->control(kBreathMeasureIdEdit)));
    keys_.Type("B7");
    ASSERT_TRUE(keys_.TabTo(measure->control(kBreathMeasureNameEdit)));
    keys_.Type("Bea");
    ASSERT_TRUE(keys_.TabTo(measure->control(kBreathMeasureMeasureButton)));
    keys_.Press("space");
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.cycle.state() == CycleRunning; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.cycle.state() == CycleIdle; }, 3 * kWaitMs));
    auto* display = qobject_cast<CTextButton*>(measure->control(kBreathMeasureResultDisplay));
    EXPECT_EQ(display->text, "Low");
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
    frame.close();
    SetResourceStation("qervo");
}

}  // namespace
