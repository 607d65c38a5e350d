// A day at the QERVO station with the keyboard alone (keyboard_day.h):
// Registration, a new subject, Exit; Connect; Measure, the subject chosen,
// Start, a test stored from the simulated analyzer, OK; Result and a filter
// applied.
#include <QComboBox>
#include <QPointer>

#include "platform/message_box.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/result_dialog.h"
#include "qervo/subjects/registration_dialog.h"
#include "tests/end_to_end/keyboard_day.h"
#include "tests/end_to_end/simulated_analyzer.h"

namespace {

using namespace keyboard_day;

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

    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, kWaitMs)) << "the keyboard did not come back";
    keys_.Press("F2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.connected(); }, kWaitMs))
        << "no link; messages: " << messages.texts().size();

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

}  // namespace
