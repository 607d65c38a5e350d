// A day at the Breath station with the keyboard alone (keyboard_day.h):
// Registration, a new subject, Exit; Measure with that subject, its level
// shown.
#include <QPointer>
#include <algorithm>

#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/shell/station_dialogs.h"
#include "breath/station/breath_station.h"
#include "breath/subjects/registration_dialog.h"
#include "common/controls/text_button.h"
#include "platform/message_box.h"
#include "platform/window_placement.h"
#include "resources/breath/dialogs/measure_dialog_table.h"
#include "resources/breath/dialogs/registration_dialog_table.h"
#include "tests/end_to_end/breath_simulator.h"
#include "tests/end_to_end/keyboard_day.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using namespace keyboard_day;

// Drives one run from the main window through Registration to a finished measurement, with key
// presses as its only input. F5 opens Registration, whose entry is checked in the station's
// config. F6 then opens Measure, which is given the same ID and name. Each key goes to whichever
// window holds the keyboard, so every step first waits for its window to become active or tabs to
// its control.
TEST_F(KeyboardDay, BreathRegistrationAndMeasure) {
    MessageRecorder messages;
    ScratchFolder base;
    ScratchFolder ports;
    // Declared before the station, so it is destroyed after it and the analyzer end of the link
    // outlives the station's.
    BreathSimulator simulator(ports.path(), "0.1 M");
    if (!simulator.running()) {
        GTEST_SKIP() << "the analyzer simulator did not start";
    }
    ScopedStationPorts scopedPorts(ports.path());
    BreathStation station(base.path(), BREATH_RUNTIME_FOLDER);
    LoadStationConfig(station);
    station.config().settings.useSound = 0;
    BreathMainWindow frame(station);
    new BreathStationDialogs(frame.view(), station);
    frame.view().OnInitialUpdate();
    ShowCoveringTheScreen(frame);
    // Without this wait F5 could be sent before the main window has the keyboard and be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the main window has no keyboard";
    ASSERT_TRUE(station.link().IsOpen());

    keys_.Press("F5");
    // A QPointer, because Exit may delete the dialog as well as hide it; the wait after Exit
    // accepts either.
    QPointer<BreathRegistrationDialog> registration = WaitForActive<BreathRegistrationDialog>();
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
    const auto& entries = station.config().subjects;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const BreathSubjectEntry& entry) {
        return std::string(entry.id) == "B7" && std::string(entry.name) == "Bea";
    }));

    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the keyboard did not come back";
    keys_.Press("F6");
    BreathMeasureDialog* measure = WaitForActive<BreathMeasureDialog>();
    ASSERT_NE(measure, nullptr) << "Measure did not take the keyboard";
    ASSERT_TRUE(keys_.TabTo(measure->control(kBreathMeasureIdEdit)));
    keys_.Type("B7");
    ASSERT_TRUE(keys_.TabTo(measure->control(kBreathMeasureNameEdit)));
    keys_.Type("Bea");
    ASSERT_TRUE(keys_.TabTo(measure->control(kBreathMeasureMeasureButton)));
    keys_.Press("space");
    // Running has to be seen first. The cycle may still be Idle just after the key press, so
    // waiting for Idle alone could succeed before the measurement began.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return station.cycle().state() == BreathCycleState::Running; }, kWaitMs));
    // A whole measurement gets three times the usual wait, 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.cycle().state() == BreathCycleState::Idle; },
                                3 * kWaitMs));
    auto* display = qobject_cast<TextButton*>(measure->control(kBreathMeasureResultDisplay));
    EXPECT_EQ(display->text, "Low");
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
    frame.close();
}

}  // namespace
