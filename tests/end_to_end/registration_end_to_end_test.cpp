// A subject registered through the registration dialog is tested: it is in
// the measure dialog's subject list, its test is stored under its ID and name
// (the analyzer is our simulator, a separate program on a pseudo-terminal),
// and the result dialog lists the test.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPointer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/serial/serial_port.h"
#include "platform/message_box.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/result_dialog.h"
#include "qervo/settings/station_config.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/station/station_context.h"
#include "qervo/subjects/registration_dialog.h"
#include "tests/end_to_end/simulated_analyzer.h"
#include "tests/support/event_pump.h"
#include "tests/support/qt_app.h"

namespace {

// Binary mode hands the bytes over untranslated, so the size can be compared with the record
// layout. A file that cannot be opened gives an empty string, which then fails the caller's size
// check.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searches the frame's children at any depth and passes over hidden dialogs, so a dialog that
// exists but is not shown does not count as open. Gives nullptr when none is visible; the caller
// must check before using it.
RegistrationDialog* OpenRegistration(QervoMainWindow& frame) {
    for (RegistrationDialog* dialog : frame.findChildren<RegistrationDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

TEST(RegistrationEndToEnd, RegisteredSubjectIsTestedUnderItsIdAndName) {
    TestApp();
    // Declared before the station so that it catches messages from start-up on and outlives the
    // windows. While it stands in for the real box, no message waits for an operator.
    MessageRecorder messages;
    StationOnSimulator simulated;
    StationConfig settings{};
    settings.resultKind = 1;
    settings.lowThreshold = 0.07f;
    settings.highThreshold = 0.15f;
    ASSERT_TRUE(simulated.Start(settings, {{"NONE", "ANYBODY"}}));
    const ProgramFolder& programFolder = simulated.folder();
    QervoStation& station = simulated.station();
    QervoMainWindow* frame = &simulated.frame();
    QervoView& view = simulated.view();

    // The operator registers R42 / Rita and leaves with Exit.
    ClickToolButton(*frame, "registration");
    // A QPointer turns null when its dialog is deleted; the wait after Exit depends on that, where
    // a plain pointer would dangle.
    QPointer<RegistrationDialog> registration = OpenRegistration(*frame);
    ASSERT_NE(registration, nullptr);
    QTest::keyClicks(registration->control(kRegistrationIdEdit), "R42");
    QTest::keyClicks(registration->control(kRegistrationNameEdit), "Rita");
    QTest::mouseClick(registration->control(kRegistrationRegisterButton), Qt::LeftButton);
    QTest::mouseClick(registration->control(kRegistrationExitButton), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(50, 100, [&] {
        // Deferred deletions are sent by hand, since Qt does not deliver them when events are
        // merely processed outside a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return registration.isNull();
    }));
    // QERVO.CFG holds the new subject (a restart would find it).
    std::vector<SubjectEntry> saved;
    ASSERT_TRUE(ConfigLoad(programFolder, settings, saved));
    // Start saved one subject, so R42 must be the second of two. The fatal check also keeps
    // saved[1] within the vector.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_STREQ(saved[1].id, "R42");

    ClickToolButton(*frame, "connect");
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return view.connected(); })) << "no link";
    ClickToolButton(*frame, "measure");
    QPointer<MeasureDialog> dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    auto* choice = qobject_cast<QComboBox*>(dialog->control(kSubjectChoice));
    // findText gives -1 for a missing entry, hence the check against 0 before the index is used.
    const int rita = choice->findText("R42");
    ASSERT_GE(rita, 0) << "R42 is not in the measure dialog's subject list";
    choice->setCurrentIndex(rita);

    // The start button is clicked only once the cycle permits it; the link being up is not taken
    // as enough.
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return dialog->state().cycle.startAllowed(); }));
    QTest::mouseClick(dialog->control(kStartButton), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(150, 100, [&] { return station.records().count() == 1; })) << "no result";

    const std::string file = ReadFile(station.records().path());
    // The one 64-byte record starts at offset 8, so the file must be exactly 72 bytes. Checking
    // this first keeps the memcpy inside the string.
    ASSERT_EQ(file.size(), 8u + 64u);
    TestRecord stored{};
    std::memcpy(&stored, file.data() + 8, 64);
    EXPECT_STREQ(stored.id, "R42");
    EXPECT_STREQ(stored.name, "Rita");
    // The simulator was started with the result "0.045 H R", so this value has travelled over the
    // serial link into the file.
    EXPECT_FLOAT_EQ(stored.value, 0.045f);

    // The result dialog, made at start, lists the stored test.
    ClickToolButton(*frame, "result");
    ResultDialog* results = view.resultDialog();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    ASSERT_EQ(results->rowCount(), 1);
    EXPECT_EQ(results->CellText(0, 0).toStdString(), "R42");
    EXPECT_EQ(results->CellText(0, 1).toStdString(), "Rita");
    // The streamed front() is evaluated only if the expectation fails, which is when the list has
    // an entry.
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();

    results->hide();
    // The dialog is closed only after the cycle is ready for another start, so the finished test
    // is no longer in progress.
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return dialog->state().cycle.startAllowed(); }));
    QTest::mouseClick(dialog->control(kOkButton), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(50, 100, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));
}

}  // namespace
