// The testing programme at the Breath station object: Measure refused while
// the analyzer is out of service and before a confirmation's wait is over
// (nothing sent), a confirmation taken at 15:00 and one marked late at 30:01,
// a case kept across a restart of the station, and the device check run from
// the window by keyboard alone, which stores no test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/station/breath_station.h"
#include "common/device_check/device_check_dialog.h"
#include "common/evidence/event_log.h"
#include "common/programme/pin_hash.h"
#include "common/programme/programme.h"
#include "platform/clock.h"
#include "resources/breath/dialogs/measure_dialog_table.h"
#include "tests/support/audit_trail.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// Runs a real station against an analyzer played on a pseudo-terminal, with a clock the tests set
// by hand, so that waits of minutes pass at once. The fixture prepares the programme file and the
// port, then starts the station; its helpers play single analyzer lines or a whole test and count
// the frames the link has decoded. A passed device check has to be on record before a measurement
// can go out. The tests then move the clock around the confirmation window and look at the case,
// the dialog's countdown or the audit trail.
constexpr int kPortNumber = 5;  // port index 4
// 2026-12-18 10:27:00 UTC (the tests run with TZ=UTC).
constexpr std::time_t kScreening = 1797589620;
constexpr std::time_t kMinute = 60;

class BreathProgramme : public testing::Test {
  protected:
    // The order matters: the programme file, the port link and the port folder have to be in place
    // before StartStation, which starts the programme and opens the port straight away.
    void SetUp() override {
        TestApp();
        // The function reads now_ on every call, so a test moves the time by assigning to the
        // member.
        SetClockForTesting([this] { return now_; });
        // The stream is a temporary and closes at the end of the statement, so the line is in the
        // file before the station starts.
        std::ofstream(base_.path() + kProgrammeFileName) << "confirmation_level = 0.02\n";
        analyzer_.LinkAsPort(ports_.path(), kPortNumber);
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
        StartStation();
    }
    // The clock function holds a pointer to this fixture, so it has to be taken out before the
    // fixture is destroyed.
    void TearDown() override {
        station_->link().Close();
        SetClockForTesting({});
    }

    // Serves both as the first start and as a restart. The folder stays the same, so whatever the
    // former station kept on disk is there for the new one, while the subjects and settings are
    // set again in memory. A test that needs other settings has to change them after this call.
    void StartStation() {
        if (station_) {
            station_->link().Close();
        }
        // The new station is constructed while the old one still exists, which is why the old link
        // is closed beforehand.
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        BreathSubjectEntry entry{};
        SetEntryText(entry.id, sizeof entry.id, "H-7");
        SetEntryText(entry.name, sizeof entry.name, "HAL");
        station_->config().subjects = {entry};
        station_->config().settings.mode = 1;  // Normal: the value counts
        station_->config().settings.portIndex = kPortNumber - 1;
        // An empty string means that the programme started; otherwise the text shows in the
        // failure message.
        ASSERT_EQ(station_->StartProgramme(), "");
        ASSERT_NE(station_->programme(), nullptr);
        ASSERT_TRUE(station_->link().Open(kPortNumber - 1, 4).opened);
        // The link is also the context object, so the connection ends with it and has to be made
        // again for each new station. The counter itself runs on across restarts.
        QObject::connect(&station_->link(), &BreathLink::frameReceived, &station_->link(),
                         [this] { ++frames_; });
    }

    // Sends one framed line and returns once the link has reported a further frame, so the next
    // line is not written before this one has been handled. A failed assertion here leaves only
    // this helper; the calling test goes on.
    void Line(const std::string& text) {
        const int before = frames_;
        ASSERT_TRUE(analyzer_.Write("$" + text + "\r\n"));
        ASSERT_TRUE(PumpUntil(250, 20, [&] { return frames_ > before; })) << text;
    }

    // Measure, then the analyzer's whole test giving `result`.
    void Test(const char* result) {
        // The analyzer has to have passed its check and any confirmation wait has to be over, or
        // Measure refuses and the text of the refusal is printed.
        ASSERT_EQ(station_->Measure("H-7", "HAL"), MeasureOutcome::RecallSent)
            << station_->programmeRefusal();
        ASSERT_EQ(analyzer_.ReadUntil("$RECALL\r\n"), "$RECALL\r\n");
        // The unit line is what the station answers with $START, so it has to come before that
        // command is awaited. U/G also selects the unit, which is why a result of 0.045 later
        // reads "0.045 g/l".
        Line("U/G");
        ASSERT_EQ(analyzer_.ReadUntil("$START\r\n"), "$START\r\n");
        Line("STA");
        Line("BRE");
        // Four spaces put the number at the eighth character, where the decoder begins to read it.
        Line(std::string("RES    ") + result);
        Line("END");
    }

    // Needs at least one case on record, because back() on an empty container is undefined.
    const ProgrammeCase& LastCase() { return station_->programme()->cases().back(); }

    std::vector<std::string> AuditTrail() {
        // Lets the event log finish first, so that the events of the steps just taken are in the
        // file when it is read.
        station_->events()->WaitIdle();
        return AuditTrailAt(base_.path() + "Data/" + kEventLogName);
    }

    std::time_t now_ = kScreening;
    ScratchFolder base_;
    ScratchFolder ports_;
    PseudoTerminal analyzer_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    // Declared after the folders, the terminal and the port setting, so it is destroyed before
    // them.
    std::unique_ptr<BreathStation> station_;
    int frames_ = 0;
};

TEST_F(BreathProgramme, MeasureWaitsForTheCheckAndTheConfirmationsWindow) {
    // Never checked: out of service, nothing sent.
    ASSERT_EQ(station_->Measure("H-7", "HAL"), MeasureOutcome::Refused);
    EXPECT_EQ(
        station_->programmeRefusal(),
        "Analyzer COM5 is out of service: no accuracy check is on record. Run a device check.");
    // No byte reached the analyzer, which shows that the refusal came before the recall was sent.
    EXPECT_EQ(analyzer_.Read(64, 200), "");
    const CheckOutcome check = station_->programme()->RecordCheck(
        {station_->AnalyzerIdentity(), 0.1, "LOT-7", kScreening + 86400, 0.1});
    ASSERT_EQ(check.result, CheckOutcome::Result::Passed) << check.text;

    // The reading of 0.045 is above the confirmation level of 0.02, so it opens a case. Screening
    // was at 10:27, and the window runs from 15 to 30 minutes after it, that is 10:42 to 10:57.
    Test("0.045");
    ASSERT_EQ(station_->programme()->cases().size(), 1u);
    EXPECT_EQ(FieldText(LastCase().screening.reading), "0.045 g/l");
    EXPECT_EQ(station_->programme()->CaseNotice("H-7"),
              "Confirmation test for H-7 from 10:42 until 10:57");

    // At 14:59 one second is still missing, so the refusal names 0:01. The first moment of the
    // window is allowed: the test at exactly 15:00 further down goes through.
    now_ = kScreening + 15 * kMinute - 1;
    ASSERT_EQ(station_->Measure("H-7", "HAL"), MeasureOutcome::Refused);
    EXPECT_NE(station_->programmeRefusal().find("may start in 0:01"), std::string::npos)
        << station_->programmeRefusal();
    EXPECT_EQ(analyzer_.Read(64, 200), "") << "a recall went out";

    // A restart: the case is read back and still open.
    StartStation();
    now_ = kScreening + 15 * kMinute;
    Test("0.030");
    EXPECT_EQ(LastCase().outcome, CaseOutcome::Confirmed);

    // A second screening, confirmed 30:01 after it: late.
    now_ = kScreening + 60 * kMinute;
    // Set after the restart because StartStation puts the mode back to Normal. With thresholds of
    // 0.02 and 0.08 the result 0.050 is graded Low, and the case keeps that word as its reading
    // instead of a number.
    station_->config().settings.mode = 0;  // Fast: a level above "0" counts
    station_->config().settings.lowThreshold = 0.02f;
    station_->config().settings.highThreshold = 0.08f;
    // Without a check after the confirmed positive, this one is refused.
    ASSERT_EQ(station_->Measure("H-7", "HAL"), MeasureOutcome::Refused);
    station_->programme()->RecordCheck(
        {station_->AnalyzerIdentity(), 0.1, "LOT-7", kScreening + 86400, 0.1});
    Test("0.050");
    ASSERT_EQ(station_->programme()->cases().size(), 2u);
    EXPECT_EQ(FieldText(LastCase().screening.reading), "Low");
    // The second screening was at 60:00, so 90:01 is 30:01 after it, one second past the window.
    // The test is not refused for that; it is taken and the case is marked late.
    now_ = kScreening + 90 * kMinute + 1;
    Test("0.000");
    EXPECT_EQ(LastCase().outcome, CaseOutcome::Late);
}

TEST_F(BreathProgramme, TheMeasureDialogCountsTheTypedSubjectsCaseDown) {
    station_->programme()->RecordCheck(
        {station_->AnalyzerIdentity(), 0.1, "LOT-7", kScreening + 86400, 0.1});
    Test("0.045");
    BreathMeasureDialog dialog(*station_, QFont(), nullptr);
    ASSERT_NE(dialog.caseNotice(), nullptr);
    EXPECT_EQ(dialog.caseNotice()->accessibleName(), "Confirmation case");
    // The notice follows the ID in the edit field, so the case is found from what is typed and not
    // from a chosen entry.
    QTest::keyClicks(qobject_cast<QLineEdit*>(dialog.control(kBreathMeasureIdEdit)), "H-7");
    EXPECT_EQ(dialog.caseNotice()->text(),
              "Confirmation test for H-7 from 10:42 until 10:57 (starts in 15:00)");
    // Sixteen minutes after the screening the window is open, so the notice changes from the time
    // until the start to the time left: 30:00 less 16:00 is 14:00.
    now_ = kScreening + 16 * 60;
    PumpStep(1100);  // the countdown's tick
    EXPECT_EQ(dialog.caseNotice()->text(),
              "Confirmation test for H-7 from 10:42 until 10:57 (14:00 left)");
}

TEST_F(BreathProgramme, ADeviceCheckByKeyboardStoresNoTestAndLetsMeasureGo) {
    const std::string programme = base_.path() + kProgrammeFileName;
    // Replaces the file SetUp wrote, because the device check dialog asks for a PIN. Only its hash
    // is stored, and the file is then limited to its owner.
    std::ofstream(programme) << "confirmation_level = 0.02\ntechnician_pin = "
                             << HashPin("4711", 1000) << "\n";
    ASSERT_EQ(chmod(programme.c_str(), 0600), 0);
    // The station from SetUp started with the former file, so it takes a restart for the PIN to
    // count.
    StartStation();
    ASSERT_TRUE(LoadStationTests(*station_).empty());
    // The stored tests have to be loaded here, or the record counts further down would say nothing
    // about what the check stored.
    ASSERT_TRUE(station_->tests().loaded());
    ASSERT_TRUE(station_->StartEvidence().ok());
    ASSERT_EQ(station_->Measure("H-7", "HAL"), MeasureOutcome::Refused) << "never checked";

    BreathMainWindow frame(*station_);
    frame.show();
    // A window's shortcuts work only while it is active, so the frame is activated and waited for
    // before F9 is sent.
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ASSERT_NE(frame.deviceCheckAction(), nullptr);
    EXPECT_EQ(frame.deviceCheckAction()->shortcut(), QKeySequence(Qt::Key_F9));
    ASSERT_NE(frame.programmeStatus(), nullptr);
    EXPECT_TRUE(frame.programmeStatus()->text().contains("out of service"))
        << frame.programmeStatus()->text().toStdString();
    QTest::keyClick(&frame.view(), Qt::Key_F9);
    DeviceCheckDialog* check = frame.view().deviceCheckDialog();
    ASSERT_NE(check, nullptr) << "F9 opened no device check";
    QApplication::setActiveWindow(check);
    ASSERT_TRUE(QTest::qWaitForWindowActive(check));
    // The spies are attached before the check begins, so that a signal from any stage of it is
    // counted.
    QSignalSpy stored(station_.get(), &BreathStation::testStored);
    QSignalSpy notStored(station_.get(), &BreathStation::testNotStored);
    QSignalSpy told(station_.get(), &BreathStation::programmeChanged);

    QTest::keyClicks(check->pinEdit(), "4711");
    QTest::keyClick(check->pinEdit(), Qt::Key_Tab);
    QTest::keyClicks(check->referenceEdit(), "0.100");
    QTest::keyClick(check->referenceEdit(), Qt::Key_Tab);
    QTest::keyClicks(check->lotEdit(), "LOT-7");
    QTest::keyClick(check->lotEdit(), Qt::Key_Return);  // the default button: Run check
    ASSERT_TRUE(PumpUntil(50, 100, [&] {
        return check->step() == DeviceCheckDialog::Step::WaitingForReady;
    })) << check->stateText().toStdString();  // the PIN is checked beside the window's thread
    ASSERT_EQ(analyzer_.ReadUntil("$RECALL\r\n"), "$RECALL\r\n");
    Line("U/G");
    ASSERT_EQ(analyzer_.ReadUntil("$START\r\n"), "$START\r\n");
    Line("STA");
    Line("BRE");
    Line("RES    0.101");
    // The RES line alone completes the check; END has not been sent yet.
    ASSERT_TRUE(PumpUntil(50, 40, [&] { return check->step() == DeviceCheckDialog::Step::Done; }))
        << check->stateText().toStdString();
    ASSERT_TRUE(check->outcome().has_value());
    EXPECT_EQ(check->outcome()->result, CheckOutcome::Result::Passed)
        << check->stateText().toStdString();
    Line("END");
    // Counted after END has been handled, so that a test stored only at the end of the sequence
    // would be noticed too.
    EXPECT_EQ(stored.count() + notStored.count(), 0) << "the check was stored as a test";
    EXPECT_EQ(told.count(), 0) << "the check was told to the programme as a test";
    EXPECT_EQ(station_->tests().records().size(), 0u);
    EXPECT_TRUE(station_->programme()->cases().empty());
    EXPECT_FALSE(frame.programmeStatus()->text().contains("out of service"))
        << frame.programmeStatus()->text().toStdString();
    QTest::keyClick(check, Qt::Key_Escape);

    Test("0.045");  // Measure is let go now, and the test is stored
    EXPECT_EQ(station_->tests().records().size(), 1u);

    // The audit trail tells the check with its device and lot, never the PIN,
    // and the case the test opened.
    const std::string device = station_->AnalyzerIdentity();
    const std::vector<std::string> events = AuditTrail();
    // The whole event text is compared, including the three decimals of both values.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "device-check: device " + device +
                            ", reference 0.100 lot LOT-7, measured 0.101: passed"),
              events.end())
        << ::testing::PrintToString(events);
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "case-opened: case 1, ID H-7, device " + device + ": open"),
              events.end())
        << ::testing::PrintToString(events);
    for (const std::string& event : events) {
        EXPECT_EQ(event.find("4711"), std::string::npos) << event;
    }
}

}  // namespace
