// The testing programme at the QERVO station: the real windows on the
// analyzer simulator (a separate program on a pseudo-terminal, its bridge's
// USB serial number in its port entry), the station's clock set by the test.
// A case is taken from the screening to its confirmation by keyboard alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/device_check/device_check_dialog.h"
#include "common/evidence/event_log.h"
#include "common/programme/pin_hash.h"
#include "common/programme/programme.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "qervo/measure/measure_case_panel.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/record_list.h"
#include "qervo/results/result_dialog.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"
#include "tests/support/audit_trail.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// 2026-12-18 10:27:00 UTC (the tests run with TZ=UTC).
constexpr std::time_t kScreening = 1797589620;
constexpr std::time_t kMinute = 60;
// Used in three places that must agree: the saved settings, the simulator's arguments and the name
// of the port entry, here COM5.
constexpr int kAnalyzerPort = 5;
// The part 0001A2B3 must match the USB serial number passed to the simulator, as messages, cases
// and audit entries are searched for this text.
const std::string kDevice = "USB 0001A2B3 (i7)";

// Each test writes a programme file if it wants one, calls Start, then connects and works through
// the windows. Time passes for the station only by assigning now_, while the simulator and the
// event loop run in real time.
class ProgrammeStation : public testing::Test {
  protected:
    ProgrammeStation() : folder_(program_.path()) {
        // The lambda reads now_ at each call, so an assignment in a test moves the station's time
        // at once, without setting the clock again.
        SetClockForTesting([this] { return now_; });
    }
    // The station goes first, while the simulator still holds the other end of the port. The clock
    // is reset last, because its lambda refers to this object.
    ~ProgrammeStation() override {
        StopStation();
        if (analyzer_.state() != QProcess::NotRunning) {
            analyzer_.terminate();
            analyzer_.waitForFinished(5000);
        }
        SetClockForTesting({});
    }

    // Call this before Start, as the programme is set up during startup. The temporary stream
    // closes at the end of its statement, so the text is on disk before the permissions are
    // narrowed to the owner.
    void WriteProgramme(const std::string& text) {
        const std::string path = program_.path() + kProgrammeFileName;
        std::ofstream(path) << text;
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }

    // The simulator on COM5 (every test gives 0.045 %BAC), then the station.
    void Start() {
        std::filesystem::create_directories(program_.path() + "Resources");
        std::filesystem::copy_file(STATION_RUNTIME_FOLDER "no_image.bmp",
                                   program_.path() + "Resources/no_image.bmp");
        StationConfig settings{};
        settings.resultKind = 1;
        settings.lowThreshold = 0.07f;
        settings.highThreshold = 0.15f;
        settings.comPort = kAnalyzerPort;
        settings.baudIndex = 4;
        // Saved to disk rather than set in memory, so the station loads it through its normal
        // startup and finds it again after a restart.
        ASSERT_TRUE(ConfigSave(folder_, settings, {{"NONE", "ANYBODY"}, {"H-7", "Hal"}}));
        analyzer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        analyzer_.start(ANALYZER_SIM_PATH,
                        {"--folder", QString::fromStdString(ports_.path()), "--port",
                         QString::number(kAnalyzerPort), "--quiet", "--result", "0.045 H R",
                         "--pause", "100", "--idle-end", "300", "--usb-serial", "0001A2B3"});
        const std::string entry = ports_.path() + "COM" + std::to_string(kAnalyzerPort);
        // The port entry appearing is the sign that the simulator is ready to be opened.
        if (!PumpUntil(100, 50, [&] { return std::filesystem::exists(entry); })) {
            // GTEST_SKIP returns only from Start, so each test has to ask IsSkipped() itself
            // before it goes on.
            GTEST_SKIP() << "the analyzer simulator did not start";
        }
        StartStation();
    }

    // Kept apart from Start so that a restart can use the same folder and the simulator still
    // running.
    void StartStation() {
        station_ = std::make_unique<QervoStation>(folder_);
        ASSERT_EQ(StationStartup(*station_), 0);
        frame_ = CreateMainFrame(*station_);
        ShowMainFrame(*frame_);
        Activate(*frame_);
    }

    std::vector<std::string> AuditTrail() {
        // Entries may still be on their way to the file, so it is read only once the log is idle.
        station_->events()->WaitIdle();
        return AuditTrailAt(program_.path() + "Data/" + kEventLogName);
    }

    // The frame refers to the station and so is destroyed before it. Calling this twice, or when
    // Start never got this far, does nothing, which the destructor relies on.
    void StopStation() {
        frame_.reset();
        if (station_) {
            station_->link().port().Close();
        }
        station_.reset();
    }

    static void Activate(QWidget& window) {
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // A key pressed in the main window (its commands' keys work anywhere in it).
    void Press(Qt::Key key) {
        // Dialogs take the activation away from the main window, so it is brought back before each
        // key.
        Activate(*frame_);
        QTest::keyClick(&frame_->view(), key);
    }

    void Connect() {
        Press(Qt::Key_F2);
        ASSERT_TRUE(PumpUntil(100, 100, [&] { return frame_->view().connected(); })) << "no link";
    }

    // F9, the PIN, the reference typed, Enter: the check's outcome.
    DeviceCheckDialog::Step RunCheck(const char* pin, const char* reference,
                                     const QDate& expiry = QDate(2027, 6, 30)) {
        // The result is the step reached before the dialog is closed: Done for a check that was
        // measured, whether it passed or failed, and Entry for one refused beforehand. The
        // dialog's text stays in lastCheckText_ for the caller.
        Press(Qt::Key_F9);
        DeviceCheckDialog* check = frame_->view().deviceCheckDialog();
        if (check == nullptr) {
            // ASSERT macros need a void function, so the failure is recorded and Entry returned. A
            // test expecting a refusal still fails through the recorded failure.
            ADD_FAILURE() << "F9 opened no device check";
            return DeviceCheckDialog::Step::Entry;
        }
        Activate(*check);
        QTest::keyClicks(check->pinEdit(), pin);
        // Tab moves the focus on as an operator would, so the field sees its editing finished.
        QTest::keyClick(check->pinEdit(), Qt::Key_Tab);
        QTest::keyClicks(check->referenceEdit(), reference);
        QTest::keyClick(check->referenceEdit(), Qt::Key_Tab);
        QTest::keyClicks(check->lotEdit(), "LOT-7");
        check->expiryEdit()->setDate(expiry);
        QTest::keyClick(check->lotEdit(), Qt::Key_Return);  // the default button: Run check
        // Entry alone does not mean the check was refused, since the dialog also starts there.
        // Only a text other than the prompt "Enter the PIN" tells a refusal from a check not yet
        // begun.
        PumpUntil(200, 50, [&] {
            return check->step() == DeviceCheckDialog::Step::Done ||
                   (check->step() == DeviceCheckDialog::Step::Entry &&
                    !check->stateText().startsWith("Enter the PIN"));
        });
        // Text and step are copied now, because Escape leads to the deletion of the dialog.
        lastCheckText_ = check->stateText().toStdString();
        const DeviceCheckDialog::Step step = check->step();
        QTest::keyClick(check, Qt::Key_Escape);
        PumpUntil(50, 20, [&] {
            // Plain event processing does not deliver deferred deletes, so without this the closed
            // dialog would linger and the wait would run out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return frame_->view().deviceCheckDialog() == nullptr;
        });
        return step;
    }

    // Gives nullptr when the station refuses to open the dialog, which the tests use as the sign
    // that the device is out of service.
    MeasureDialog* OpenMeasure() {
        Press(Qt::Key_F6);
        MeasureDialog* dialog = frame_->view().measureDialog();
        if (dialog != nullptr) {
            Activate(*dialog);
        }
        return dialog;
    }

    // Enter in the measure dialog once the analyzer is ready: a start.
    void PressStart(MeasureDialog& dialog) {
        // A start before the analyzer's ready frame would be ignored, and the test would then wait
        // for a result that never comes.
        ASSERT_TRUE(PumpUntil(100, 50, [&] { return dialog.state().cycle.startAllowed(); }));
        QTest::keyClick(dialog.control(kSubjectChoice), Qt::Key_Return);
        PumpStep(50);
    }

    // False when no record arrived in time, be it that the start was refused or that the result
    // did not come. The count is taken before the start so that a quick result is not missed.
    bool StoresATest(MeasureDialog& dialog) {
        const int before = station_->records().count();
        PressStart(dialog);
        return PumpUntil(100, 100, [&] { return station_->records().count() == before + 1; });
    }

    void CloseMeasure(MeasureDialog* dialog) {
        // QPointer turns null when the dialog is deleted, which a raw pointer would not show. The
        // caller's own pointer is dangling afterwards and has to be fetched again with
        // OpenMeasure.
        QPointer<MeasureDialog> open(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        PumpUntil(50, 20, [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return open.isNull();
        });
    }

    // For tests with a programme only: without one, casePanel is null.
    std::string Notice(MeasureDialog& dialog) const {
        return dialog.state().casePanel->notice()->text().toStdString();
    }

    std::string StatusBar() const { return frame_->programmeStatus()->text().toStdString(); }

    // The order of the members counts: the application comes before the widgets, the port folder
    // before the object that points the station at it, and the station before the frame that
    // refers to it.
    QApplication& app_ = TestApp();
    MessageRecorder messages_;
    std::time_t now_ = kScreening;
    ScratchFolder program_;
    ScratchFolder ports_;
    ScopedStationPorts scopedPorts_{ports_.path()};
    ProgramFolder folder_;
    QProcess analyzer_;
    std::unique_ptr<QervoStation> station_;
    std::unique_ptr<QervoMainWindow> frame_;
    std::string lastCheckText_;
};

bool AnyMessageHas(const MessageRecorder& messages, const std::string& part) {
    for (const std::string& text : messages.texts()) {
        if (text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(ProgrammeStation, ACaseFromScreeningToConfirmationByKeyboardAlone) {
    // The simulator always gives 0.045, above the level of 0.02, so each test stored here is a
    // positive one.
    WriteProgramme("confirmation_level = 0.02\ntechnician_pin = " + HashPin("4711", 1000) + "\n");
    Start();
    if (IsSkipped()) {
        return;
    }
    ASSERT_NE(frame_->programmeStatus(), nullptr);
    ASSERT_NE(frame_->deviceCheckAction(), nullptr);
    EXPECT_EQ(frame_->deviceCheckAction()->shortcut(), QKeySequence(Qt::Key_F9));
    Connect();

    // Never checked: out of service.
    EXPECT_EQ(OpenMeasure(), nullptr);
    ASSERT_TRUE(AnyMessageHas(messages_, "Analyzer " + kDevice + " is out of service"))
        << (messages_.texts().empty() ? "" : messages_.texts().back());

    // The reference of 0.047 differs from the measured 0.045 and the check still passes, so a
    // small deviation is tolerated. The other test fails its check with a reference of 0.100.
    ASSERT_EQ(RunCheck("4711", "0.047"), DeviceCheckDialog::Step::Done) << lastCheckText_;
    EXPECT_NE(lastCheckText_.find("Device check passed: 0.045"), std::string::npos)
        << lastCheckText_;

    // The screening: the subject chosen with the arrow key, Enter starts.
    MeasureDialog* dialog = OpenMeasure();
    ASSERT_NE(dialog, nullptr);
    // One step down moves from the first entry, NONE, to H-7.
    QTest::keyClick(dialog->control(kSubjectChoice), Qt::Key_Down);
    ASSERT_TRUE(StoresATest(*dialog)) << "no screening stored";
    // The window runs from 15 to 30 minutes after the screening at 10:27, hence 10:42 to 10:57.
    const std::string notice = "Confirmation test for H-7 from 10:42 until 10:57";
    EXPECT_EQ(Notice(*dialog), notice + " (starts in 15:00)");
    PumpStep(1100);  // the status bar's tick
    EXPECT_NE(StatusBar().find(notice), std::string::npos) << StatusBar();

    // 14:59 after it: refused with the time left, nothing sent.
    now_ = kScreening + 15 * kMinute - 1;
    messages_.clear();
    const int stored = station_->records().count();
    PressStart(*dialog);
    ASSERT_TRUE(AnyMessageHas(messages_, notice + ".\nThe confirmation test may start in 0:01."));
    PumpStep(1500);  // a test sent would be stored by now
    // A refusal message alone would not prove that the start was held back, so the unchanged count
    // is checked too.
    EXPECT_EQ(station_->records().count(), stored) << "a start was sent";

    // 15:00: the confirmation test, at the level: confirmed.
    now_ = kScreening + 15 * kMinute;
    // The start of the window is inclusive: at 10:42:00 sharp the same key press that was refused
    // a second earlier is accepted.
    ASSERT_TRUE(StoresATest(*dialog)) << "no confirmation stored";
    const Programme& programme = *station_->programme();
    ASSERT_EQ(programme.cases().size(), 1u);
    EXPECT_EQ(programme.cases()[0].outcome, CaseOutcome::Confirmed);
    EXPECT_EQ(programme.cases()[0].device, kDevice);
    EXPECT_EQ(Notice(*dialog), "");
    CloseMeasure(dialog);

    // The case's form from the result dialog: the newest row, Space, Ctrl+Shift+P.
    Press(Qt::Key_F7);
    ResultDialog* results = frame_->view().resultDialog();
    ASSERT_NE(results, nullptr);
    Activate(*results);
    // The two rows are the screening and the confirmation; waiting for both keeps Home from
    // landing on a list still being filled.
    ASSERT_TRUE(PumpUntil(100, 50, [&] { return results->list()->rowCount() == 2; }));
    results->list()->setFocus();
    QTest::keyClick(results->list(), Qt::Key_Home);
    QTest::keyClick(results->list(), Qt::Key_Space);  // the current row chosen
    ASSERT_TRUE(results->ChosenRecord().has_value()) << "no row chosen";
    // Cleared so that the message found below can only come from this key press.
    messages_.clear();
    QTest::keyClick(results->list(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    const std::string form = program_.path() + "Forms/CASE_000001.pdf";
    ASSERT_TRUE(PumpUntil(200, 50, [&] {
        return AnyMessageHas(messages_, "is written to " + form);
    })) << (messages_.texts().empty() ? "no message" : messages_.texts().back());
    QProcess reader;
    reader.start("pdftotext", {"-layout", QString::fromStdString(form), "-"});
    // The text of the form is checked only where pdftotext is installed and succeeds; elsewhere
    // the test settles for the message that the form was written.
    if (reader.waitForFinished(20000) && reader.exitCode() == 0) {
        const std::string text = reader.readAllStandardOutput().toStdString();
        for (const char* expected : {"H-7", "Hal", "0.045 %BAC", "2026-12-18 10:42:00", "confirmed",
                                     "USB 0001A2B3 (i7)"}) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
        }
    }
    results->hide();

    // A confirmed positive makes a check due before the next test.
    messages_.clear();
    // The check passed at 10:27 no longer counts once the positive is confirmed: the new one is
    // due from 10:42, the time of the confirmation.
    EXPECT_EQ(OpenMeasure(), nullptr);
    EXPECT_TRUE(AnyMessageHas(messages_, "Analyzer " + kDevice +
                                             " is out of service: its device check was due on "
                                             "2026-12-18 10:42"));
}

TEST_F(ProgrammeStation, ChecksRefusedPassedAndFailedAndACaseKeptAcrossARestart) {
    // With check_after_positive off, a positive result does not make a check due, as it does at
    // the end of the test above. The device then goes out of service here only through the failed
    // check.
    WriteProgramme("confirmation_level = 0.02\ncheck_after_positive = no\ntechnician_pin = " +
                   HashPin("4711", 1000) + "\n");
    Start();
    if (IsSkipped()) {
        return;
    }
    Connect();
    EXPECT_EQ(RunCheck("1234", "0.045"), DeviceCheckDialog::Step::Entry);
    EXPECT_EQ(lastCheckText_, "Wrong PIN: the device check is refused.");
    // The lot expired on the 17th and the station's clock says the 18th, so the check is refused
    // although the PIN is right.
    EXPECT_EQ(RunCheck("4711", "0.045", QDate(2026, 12, 17)), DeviceCheckDialog::Step::Entry);
    EXPECT_NE(lastCheckText_.find("LOT-7 expired on 2026-12-17"), std::string::npos)
        << lastCheckText_;
    // Neither refusal counts as a check: the programme keeps only those that were measured.
    EXPECT_TRUE(station_->programme()->checks().empty());
    ASSERT_EQ(RunCheck("4711", "0.045"), DeviceCheckDialog::Step::Done) << lastCheckText_;

    MeasureDialog* dialog = OpenMeasure();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->control(kSubjectChoice), Qt::Key_Down);
    ASSERT_TRUE(StoresATest(*dialog));
    CloseMeasure(dialog);

    // A restart: the case still counts down from its screening.
    StopStation();
    // Ten minutes after the screening, at 10:37, five of the fifteen minutes remain. The 5:00
    // expected below shows that the count goes on from the stored screening and does not begin
    // again at the restart.
    now_ = kScreening + 10 * kMinute;
    StartStation();
    Connect();
    dialog = OpenMeasure();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->control(kSubjectChoice), Qt::Key_Down);
    EXPECT_EQ(Notice(*dialog), "Confirmation test for H-7 from 10:42 until 10:57 (starts in 5:00)");
    // The subject refuses, with a remark typed and Enter.
    QTest::keyClicks(dialog->state().casePanel->remark(), "went home");
    QTest::keyClick(dialog->state().casePanel->remark(), Qt::Key_Return);
    EXPECT_EQ(station_->programme()->cases()[0].outcome, CaseOutcome::Refused);
    EXPECT_EQ(Notice(*dialog), "");
    CloseMeasure(dialog);

    // The next check fails: the device is out of service, the positive cancelled.
    now_ = kScreening + 60 * kMinute;
    // The simulator still measures 0.045, too far from a reference of 0.100, so the check is
    // carried out and ends in Done but fails.
    ASSERT_EQ(RunCheck("4711", "0.100"), DeviceCheckDialog::Step::Done);
    EXPECT_NE(lastCheckText_.find("Device check failed"), std::string::npos) << lastCheckText_;
    EXPECT_NE(lastCheckText_.find("1 positive case(s)"), std::string::npos) << lastCheckText_;
    // A case already closed by a refusal is cancelled as well, since its screening was made on the
    // device that has now failed.
    EXPECT_EQ(station_->programme()->cases()[0].outcome, CaseOutcome::Cancelled);
    messages_.clear();
    EXPECT_EQ(OpenMeasure(), nullptr);
    EXPECT_TRUE(AnyMessageHas(messages_, "its device check of 2026-12-18 11:27 failed"));

    // The audit trail holds the checks, the case opened and ended by the
    // refusal, and the cancelling check; never the PIN, typed right or wrong.
    const std::vector<std::string> events = AuditTrail();
    const std::string device = ", device " + kDevice;
    for (const std::string& expected :
         {"device-check: device " + kDevice + ", reference 0.045 lot LOT-7, measured",
          "case-opened: case 1, ID H-7" + device + ": open",
          "case-ended: case 1, ID H-7" + device + ": refused",
          "device-check: device " + kDevice + ", reference 0.100 lot LOT-7, measured"}) {
        // Only the beginning of an entry is compared, as rfind from position 0 matches nowhere
        // else; what follows, such as the measured value, is left open.
        EXPECT_TRUE(
            std::any_of(events.begin(), events.end(),
                        [&](const std::string& event) { return event.rfind(expected, 0) == 0; }))
            << expected << " not in " << ::testing::PrintToString(events);
    }
    // Looks at the far end of an entry, which the prefix comparison above does not reach.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& event) {
        return event.find(": failed; cases cancelled: 1") != std::string::npos;
    })) << ::testing::PrintToString(events);
    // 4711 is the right PIN and 1234 the wrong one typed first, and neither may turn up anywhere
    // in an entry.
    for (const std::string& event : events) {
        EXPECT_EQ(event.find("4711"), std::string::npos) << event;
        EXPECT_EQ(event.find("1234"), std::string::npos) << event;
    }
}

// No WriteProgramme here: without the file the programme and its parts of the window are absent,
// and a test runs on a device that was never checked.
TEST_F(ProgrammeStation, WithoutTheFileTheStationIsAsItWas) {
    Start();
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(station_->programme(), nullptr);
    EXPECT_EQ(frame_->deviceCheckAction(), nullptr);
    EXPECT_EQ(frame_->programmeStatus(), nullptr);
    EXPECT_EQ(frame_->findChild<QToolBar*>("programmeToolBar"), nullptr);
    Connect();
    MeasureDialog* dialog = OpenMeasure();
    ASSERT_NE(dialog, nullptr) << "Measure refused without a programme";
    EXPECT_EQ(dialog->state().casePanel, nullptr);
    QTest::keyClick(dialog->control(kSubjectChoice), Qt::Key_Down);
    ASSERT_TRUE(StoresATest(*dialog));
    // Even a positive result opens no case, so the case log is not created.
    EXPECT_FALSE(std::filesystem::exists(program_.path() + "Data/" + kCaseLogName));
    EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
}

}  // namespace
