// A day at the QERVO station with the keyboard alone (keyboard_day.h):
// Registration, a new subject, Exit; Connect; Measure, the subject chosen,
// Start, a test stored from the simulated analyzer, OK; Result and a filter
// applied.
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>

#include "platform/message_box.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/result_dialog.h"
#include "qervo/shell/setting_dialog.h"
#include "qervo/subjects/registration_dialog.h"
#include "resources/qervo/dialogs/setting_dialog_table.h"
#include "tests/end_to_end/keyboard_day.h"
#include "tests/end_to_end/simulated_analyzer.h"

namespace {

using namespace keyboard_day;

// A click of the X server's mouse at "x y" of the screen.
void Mouse(const QString& point) {
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"),
                       QString::fromStdString(KioskDisplay::Get().name()));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), point.section(' ', 0, 0), point.section(' ', 1, 1),
                   QStringLiteral("click"), QStringLiteral("1")});
    xdotool.waitForFinished(kWaitMs);
    QTest::qWait(80);
}

QMessageBox* VisibleBox() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

TEST_F(KeyboardDay, QervoFromRegistrationToAFilteredResultList) {
    MessageRecorder messages;
    StationOnSimulator simulated;
    StationConfig settings{};
    settings.resultKind = 1;
    settings.lowThreshold = 0.07f;
    settings.highThreshold = 0.15f;
    ASSERT_TRUE(simulated.Start(settings, {{"NONE", "ANYBODY"}}));
    QervoMainWindow& frame = simulated.frame();
    QervoView& view = simulated.view();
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

    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the keyboard did not come back";
    keys_.Press("F2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.connected(); }, kWaitMs))
        << "no link; messages: " << messages.texts().size();

    // Measure takes the keyboard; the subject is chosen in its list.
    keys_.Press("F6");
    QPointer<MeasureDialog> measure = WaitForActive<MeasureDialog>();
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
    ResultDialog* results = WaitForActive<ResultDialog>();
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

// The station's own boxes answered by keys, each after a click on the window
// it blocks (which on a bare X server took the keyboard from the box): the
// Exit question over the main window, Save OK!! over the settings dialog.
// The keys go on working after each.
TEST_F(KeyboardDay, QervoBoxesKeepTheKeyboardThroughAClickOnTheWindowTheyBlock) {
    StationOnSimulator simulated;
    StationConfig settings{};
    settings.resultKind = 1;
    ASSERT_TRUE(simulated.Start(settings, {{"NONE", "ANYBODY"}}));
    QervoMainWindow& frame = simulated.frame();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the main window has no keyboard";
    const auto clickMainWindow = [&] {
        const QPoint corner = frame.mapToGlobal(QPoint(frame.width() - 20, frame.height() / 2));
        Mouse(QStringLiteral("%1 %2").arg(corner.x()).arg(corner.y()));
    };

    // Exit, a click on the main window, Escape: No, and the station goes on.
    keys_.Press(QStringLiteral("ctrl+q"));
    ASSERT_NE(WaitForActive<QMessageBox>(), nullptr)
        << "the Exit question did not take the keyboard";
    clickMainWindow();
    keys_.Press(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([] { return VisibleBox() == nullptr; }, kWaitMs))
        << "Escape did not answer the Exit question after the click";
    EXPECT_TRUE(frame.isVisible());

    // Settings, OK: Save OK!! over the dialog; a click on the main window, Return.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the keyboard did not come back";
    keys_.Press(QStringLiteral("F8"));
    QPointer<SettingDialog> setting = WaitForActive<SettingDialog>();
    ASSERT_NE(setting, nullptr) << "Setting did not take the keyboard";
    ASSERT_TRUE(keys_.TabTo(setting->control(kSettingOkButton)));
    keys_.Press(QStringLiteral("space"));
    QMessageBox* saved = WaitForActive<QMessageBox>();
    ASSERT_NE(saved, nullptr) << "Save OK!! did not take the keyboard";
    EXPECT_EQ(saved->text(), "Save OK!!");
    clickMainWindow();
    keys_.Press(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return setting.isNull() || !setting->isVisible(); }, kWaitMs))
        << "Return did not answer Save OK!! after the click";

    // The keys reach the main window again: Registration opens.
    // (As an operator looks up: a key pressed within the very moment the
    // dialog goes can still reach its window as it is taken down.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &frame; }, kWaitMs));
    QTest::qWait(200);
    keys_.Press(QStringLiteral("F5"));
    QPointer<RegistrationDialog> registration = WaitForActive<RegistrationDialog>();
    ASSERT_NE(registration, nullptr) << "the keys no longer reach the main window";
    keys_.Press(QStringLiteral("Escape"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return registration.isNull() || !registration->isVisible(); },
                                kWaitMs));
}

}  // namespace
