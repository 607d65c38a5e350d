// The programme's rules on a clock the tests set: the confirmation case's
// wait and window, refusals, and the accuracy checks with their marks.
#include <gtest/gtest.h>

#include <fstream>

#include "common/programme/pin_hash.h"
#include "common/programme/programme.h"
#include "tests/support/scratch_folder.h"

namespace {

// 2026-12-18 10:27:00 UTC (the tests run with TZ=UTC).
constexpr std::time_t kScreening = 1797589620;
constexpr std::time_t kMinute = 60;
constexpr std::time_t kDay = 24 * 60 * kMinute;
const std::string kDevice = "USB 0001A2B3 (i7)";

// Holds the settings, the clock and the folder that the programme under test works on. Moving now_
// takes effect at once, but a change to settings_ counts only after Reopen, which hands them to a
// new programme. The case log stays in folder_ across Reopen, so state seen afterwards was read
// from disk.
class ProgrammeRules : public testing::Test {
  protected:
    ProgrammeRules() { Reopen(); }

    // A new programme over the same case log, as after a restart.
    void Reopen() {
        // The assignment destroys the former programme before Open runs, so the new one reads the
        // log after the old one is gone. The clock goes through `this`, so tests can simply set
        // now_.
        programme_ = std::make_unique<Programme>(settings_, 0.07, [this] { return now_; });
        ASSERT_TRUE(programme_->Open(folder_.path() + kCaseLogName).ok());
    }

    // Start and analysis time are the same here; a test that needs them apart changes startTime
    // afterwards. The shown text keeps five characters of the number: 0.045 becomes "0.045000" and
    // then "0.045 %BAC".
    ProgrammeReading Reading(const std::string& id, double value, std::time_t at) const {
        ProgrammeReading reading;
        reading.subjectId = id;
        reading.time = at;
        reading.startTime = at;
        reading.value = value;
        reading.shown = std::to_string(value).substr(0, 5) + " %BAC";
        reading.device = kDevice;
        return reading;
    }

    // Opens a case with a reading of 0.045 and, as a side effect, sets the clock to `at`, even if
    // that moves it back. Callers read the number from the returned case straight away instead of
    // holding on to the reference.
    const ProgrammeCase& Screen(const std::string& id = "H-7", std::time_t at = kScreening) {
        now_ = at;
        const ReadingOutcome opened = programme_->RecordTest(Reading(id, 0.045, at));
        EXPECT_EQ(opened.effect, ReadingOutcome::Effect::CaseOpened);
        return *opened.touched;
    }

    // Records a check against a reference of 0.100. The call passes no time for the check, so now_
    // has to be set before it.
    CheckOutcome Check(double measured, std::time_t expiry = kScreening + 365 * kDay) {
        return programme_->RecordCheck({kDevice, 0.100, "LOT-42", expiry, measured});
    }

    // The level of 0.02 differs from the 0.07 that Reopen passes as the station's low threshold,
    // so a reading of 0.045 tells which of the two is in force.
    ProgrammeSettings settings_ = [] {
        ProgrammeSettings s;
        s.confirmationLevel = 0.02;
        return s;
    }();
    std::time_t now_ = kScreening;
    ScratchFolder folder_;
    std::unique_ptr<Programme> programme_;
};

TEST_F(ProgrammeRules, OnlyAReadingAtTheLevelOpensACase) {
    EXPECT_EQ(programme_->RecordTest(Reading("A1", 0.019, kScreening)).effect,
              ReadingOutcome::Effect::None);
    ProgrammeReading pass = Reading("A1", 0, kScreening);
    // Such a reading has no number to compare: the `fail` flag decides. The value stays 0 in both
    // readings, so the case opened below comes from the flag alone.
    pass.valueReading = false;
    EXPECT_EQ(programme_->RecordTest(pass).effect, ReadingOutcome::Effect::None);
    ProgrammeReading fail = pass;
    fail.fail = true;
    EXPECT_EQ(programme_->RecordTest(fail).effect, ReadingOutcome::Effect::CaseOpened);
    // Shown as 0.020: at the level, though the float stored is just below it.
    EXPECT_EQ(programme_->RecordTest(Reading("A2", 0.0199999f, kScreening)).effect,
              ReadingOutcome::Effect::CaseOpened);
    EXPECT_TRUE(programme_->CaseNotice("B9").empty());

    // Without a level of its own the programme takes the station's low threshold.
    settings_.confirmationLevel.reset();
    // The level is handed over when a programme is built, so clearing it needs a new one. The same
    // 0.045 that opens a case at 0.02 then stays below 0.07 and opens none.
    Reopen();
    EXPECT_EQ(programme_->confirmationLevel(), 0.07);
    EXPECT_EQ(programme_->RecordTest(Reading("C3", 0.045, kScreening)).effect,
              ReadingOutcome::Effect::None);
}

TEST_F(ProgrammeRules, TheConfirmationWaitsFifteenMinutesAndIsLateAfterThirty) {
    // The starts lie on the edges of the window: 15:00 is the first valid second, 30:00 still
    // counts and 30:01 is late. The values lie on either side of the 0.02 level, but a late test
    // ends as Late although it is positive.
    const struct {
        const char* name;
        std::time_t start;  // after the screening
        double value;
        CaseOutcome outcome;
    } cases[] = {
        {"at 15:00, positive", 15 * kMinute, 0.030, CaseOutcome::Confirmed},
        {"at 30:00, negative", 30 * kMinute, 0.010, CaseOutcome::NotConfirmed},
        {"at 30:01, positive", 30 * kMinute + 1, 0.030, CaseOutcome::Late},
    };
    int subject = 0;
    for (const auto& c : cases) {
        const std::string id = "S-" + std::to_string(++subject);
        // Also puts the clock back to the screening, which the previous round had moved on. A new
        // subject per round keeps the cases apart.
        Screen(id);
        // The screening was at 10:27, so the wait of 15 minutes ends at 10:42 and the window of 30
        // minutes, counted from the screening too, at 10:57.
        EXPECT_EQ(programme_->CaseNotice(id),
                  "Confirmation test for " + id + " from 10:42 until 10:57");

        // One second before the wait ends. The refused start is logged and counted, which is why
        // the ended case below reports one early start.
        now_ = kScreening + 15 * kMinute - 1;
        const StartDecision early = programme_->MayStart(id);
        EXPECT_FALSE(early.allowed) << c.name;
        EXPECT_TRUE(early.logged.ok());
        EXPECT_NE(early.refusal.find("may start in 0:01"), std::string::npos) << early.refusal;

        now_ = kScreening + c.start;
        EXPECT_TRUE(programme_->MayStart(id).allowed) << c.name;
        // Analysed 20 s after the start: the start is what counts.
        ProgrammeReading confirmation = Reading(id, c.value, now_ + 20);
        // In the 30:00 round the analysis falls at 30:20, outside the window. Judged by that time
        // the test would be Late instead of NotConfirmed.
        confirmation.startTime = now_;
        const ReadingOutcome taken = programme_->RecordTest(confirmation);
        // An ASSERT, because the next lines follow `touched`, which is only sure to lead to a case
        // if one was ended.
        ASSERT_EQ(taken.effect, ReadingOutcome::Effect::CaseEnded) << c.name;
        EXPECT_EQ(taken.touched->outcome, c.outcome) << c.name;
        EXPECT_EQ(taken.touched->earlyStarts, 1);
        EXPECT_EQ(programme_->CaseOf(id).phase, CasePhase::None);
    }
    // The log read back gives the same cases, both readings kept.
    Reopen();
    ASSERT_EQ(programme_->cases().size(), 3u);
    EXPECT_EQ(programme_->cases()[2].outcome, CaseOutcome::Late);
    EXPECT_EQ(FieldText(programme_->cases()[2].screening.reading), "0.045 %BAC");
    ASSERT_TRUE(programme_->cases()[2].confirmation.has_value());
    EXPECT_EQ(FieldText(programme_->cases()[2].confirmation->reading), "0.030 %BAC");
    // The second time in the entry is the start at 30:01; the analysis was 20 seconds later, at
    // 30:21.
    EXPECT_EQ(programme_->cases()[2].confirmation->secondTime, kScreening + 30 * kMinute + 1);
}

TEST_F(ProgrammeRules, ATestStartedBeforeTheWaitIsKeptButNotValid) {
    Screen();
    ProgrammeReading early = Reading("H-7", 0.030, kScreening + 14 * kMinute);
    early.startTime = kScreening + 14 * kMinute;
    // MayStart is not asked here, so RecordTest itself has to notice the start one minute short of
    // the wait. The positive value does not confirm anything: the case goes on waiting and only
    // its remark tells of the test.
    EXPECT_EQ(programme_->RecordTest(early).effect, ReadingOutcome::Effect::EarlyNotValid);
    EXPECT_EQ(programme_->CaseOf("H-7").phase, CasePhase::Waiting);
    EXPECT_NE(programme_->cases()[0].remark.find("not valid"), std::string::npos);
}

TEST_F(ProgrammeRules, ARefusalEndsTheCaseWithItsRemark) {
    Screen();
    now_ = kScreening + 20 * kMinute;
    ASSERT_TRUE(programme_->RecordRefusal("H-7", "left the site").ok());
    EXPECT_FALSE(programme_->RecordRefusal("H-7", "again").ok()) << "no case open any more";
    Reopen();
    EXPECT_EQ(programme_->cases()[0].outcome, CaseOutcome::Refused);
    // The remark ends with a line break of its own, and the text of the second, rejected refusal
    // has not been added to it.
    EXPECT_EQ(programme_->cases()[0].remark, "left the site\n");
    // The next positive of the same person opens a case of its own.
    EXPECT_EQ(Screen("H-7", kScreening + kDay).number, 2u);
}

TEST_F(ProgrammeRules, ADeviceIsOutOfServiceUntilCheckedAndWhenOverdue) {
    // No check of this device is in the log yet. Unknown devices count as out of service, not as
    // in order.
    DeviceStatus status = programme_->StatusOf(kDevice);
    EXPECT_TRUE(status.outOfService);
    EXPECT_NE(status.text.find("no accuracy check"), std::string::npos) << status.text;

    const CheckOutcome passed = Check(0.104);  // within ±0.005
    EXPECT_EQ(passed.result, CheckOutcome::Result::Passed) << passed.text;
    status = programme_->StatusOf(kDevice);
    EXPECT_FALSE(status.outOfService);
    EXPECT_FALSE(status.warning);
    // The interval is 30 days by default and runs from the moment of the check, so the due time
    // keeps the hour: 18 December 10:27 leads to 17 January 10:27.
    EXPECT_EQ(status.due, kScreening + 30 * kDay);

    // The warning begins 7 days before the due time, at 30 - 7 = 23 days. One second earlier there
    // is none.
    now_ = kScreening + 23 * kDay - 1;
    EXPECT_FALSE(programme_->StatusOf(kDevice).warning);
    now_ = kScreening + 23 * kDay;
    status = programme_->StatusOf(kDevice);
    EXPECT_TRUE(status.warning);
    EXPECT_EQ(status.text, "Device check of analyzer " + kDevice + " due on 2027-01-17 10:27");

    // Exactly at the due time the device is already out of service; the moment itself no longer
    // counts as in time.
    now_ = kScreening + 30 * kDay;
    Reopen();  // the register is read back from the log
    status = programme_->StatusOf(kDevice);
    EXPECT_TRUE(status.outOfService);
    EXPECT_EQ(status.text, "Analyzer " + kDevice +
                               " is out of service: its device check was due on 2027-01-17 10:27. "
                               "Run a device check.");
    EXPECT_TRUE(programme_->StatusOf("another").outOfService);
}

TEST_F(ProgrammeRules, TheToleranceIsTheLargerOfItsTwoFormsAndAnExpiredReferenceIsRefused) {
    // At 0.100 the two forms agree, 5 % being 0.005 as well; at 0.200 the percentage gives 0.010
    // and wins. The passing rows lie exactly on the limit, where 0.200 - 0.190 comes out slightly
    // above 0.010 in doubles, so the comparison must allow for rounding.
    const struct {
        double reference;
        double measured;
        CheckOutcome::Result result;
    } cases[] = {
        {0.100, 0.105, CheckOutcome::Result::Passed},  // ±0.005 both ways
        {0.100, 0.106, CheckOutcome::Result::Failed},
        {0.200, 0.190, CheckOutcome::Result::Passed},  // 5 % of 0.200 is 0.010
        {0.200, 0.189, CheckOutcome::Result::Failed},
    };
    for (const auto& c : cases) {
        const CheckOutcome outcome =
            programme_->RecordCheck({kDevice, c.reference, "L1", kScreening + kDay, c.measured});
        EXPECT_EQ(outcome.result, c.result)
            << c.reference << " " << c.measured << " " << outcome.text;
    }
    // Taken before the expired check, so the final count of one more entry proves that only the
    // valid check was logged.
    const std::size_t logged = programme_->log().entries().size();
    const CheckOutcome expired = Check(0.100, kScreening - 1);
    EXPECT_EQ(expired.result, CheckOutcome::Result::ExpiredReference);
    EXPECT_NE(expired.text.find("LOT-42 expired"), std::string::npos) << expired.text;
    // The reference expires at the very second the clock shows and is still accepted; one second
    // less, as above, is refused.
    EXPECT_EQ(Check(0.1, kScreening).result, CheckOutcome::Result::Passed) << "valid to the moment";
    EXPECT_EQ(programme_->log().entries().size(), logged + 1);
}

TEST_F(ProgrammeRules, AFailedCheckCancelsThePositivesSinceTheLastPassedOne) {
    Check(0.100);
    now_ = kScreening + 1;
    // Opened after the first passed check and before the second, so the second one vouches for the
    // device as it was at this reading.
    const std::uint32_t beforeCheck = Screen("OLD", now_).number;
    now_ = kScreening + 2;
    Check(0.100);  // passed: OLD's positive stands
    ProgrammeReading elsewhere = Reading("OTHER", 0.05, now_);
    // A positive after the last passed check, but from another analyzer, so the failure of kDevice
    // must not touch it.
    elsewhere.device = "USB 9999 (i7)";
    programme_->RecordTest(elsewhere);
    const std::uint32_t awaiting = Screen("H-7", kScreening + 3).number;
    now_ = kScreening + 20 * kMinute;
    // Twenty minutes after the screening lies inside the window, so the case is already closed as
    // confirmed when the check fails; cancelling has to reach ended cases too.
    programme_->RecordTest(Reading("H-7", 0.04, now_));  // confirmed

    now_ = kScreening + kDay;
    // The deviation of 0.050 is ten times the tolerance at this reference, so the check fails and
    // cancels.
    const CheckOutcome failed = Check(0.150);
    EXPECT_EQ(failed.result, CheckOutcome::Result::Failed);
    EXPECT_EQ(failed.cancelled, std::vector<std::uint32_t>{awaiting});
    Reopen();
    // Cases are listed in the order of their numbers, which start at 1, so the index is the number
    // less one. The earlier outcome is kept beside the cancellation and survives the restart.
    EXPECT_EQ(programme_->cases()[awaiting - 1].outcome, CaseOutcome::Cancelled);
    EXPECT_EQ(programme_->cases()[awaiting - 1].outcomeBeforeCancel, CaseOutcome::Confirmed);
    EXPECT_STREQ(CaseOutcomeText(CaseOutcome::Cancelled), "cancelled: device check failed");
    EXPECT_EQ(programme_->cases()[beforeCheck - 1].outcome, CaseOutcome::Open);
    EXPECT_EQ(programme_->cases()[1].outcome, CaseOutcome::Open) << "another device's case";
    const DeviceStatus status = programme_->StatusOf(kDevice);
    EXPECT_TRUE(status.outOfService);
    EXPECT_NE(status.text.find("failed"), std::string::npos) << status.text;
}

TEST_F(ProgrammeRules, AConfirmedPositiveMakesACheckDueAtOnceWhenTheSettingsSaySo) {
    for (const bool checkAfterPositive : {true, false}) {
        settings_.checkAfterPositive = checkAfterPositive;
        // Both rounds use the same subject, device and times, so the log of the first has to be
        // gone before Reopen, or the second would start with its cases and checks.
        folder_.Empty();
        Reopen();
        // The check is one day old when the screening happens, so by the interval alone the device
        // would be good for 29 more days. Only the confirmed positive can take it out of service.
        now_ = kScreening - kDay;
        Check(0.100);
        Screen();
        now_ = kScreening + 20 * kMinute;
        programme_->RecordTest(Reading("H-7", 0.04, now_));
        const DeviceStatus status = programme_->StatusOf(kDevice);
        EXPECT_EQ(status.outOfService, checkAfterPositive) << status.text;
        if (checkAfterPositive) {
            // The due time moves forward to the confirmed reading itself, not to the screening or
            // the end of the day.
            EXPECT_EQ(status.due, now_);
        }
    }
}

TEST_F(ProgrammeRules, OnlyTheTechniciansPinOpensTheCheck) {
    EXPECT_FALSE(programme_->PinMatches("4711")) << "no PIN set: no check";
    // 1000 iterations keep the test quick. The hash reaches the programme only through Reopen.
    settings_.pinHash = HashPin("4711", 1000);
    Reopen();
    EXPECT_TRUE(programme_->PinMatches("4711"));
    EXPECT_FALSE(programme_->PinMatches("0000"));
    // The stored hash typed in as a PIN must not match, so reading the settings file does not give
    // the PIN away.
    EXPECT_FALSE(programme_->PinMatches(settings_.pinHash));
}

TEST(ProgrammeStart, NoFileNoProgrammeAndADamagedLogKeepsItOff) {
    ScratchFolder folder;
    ProgrammeStart start = StartProgramme(folder.path(), 0.07, [] { return kScreening; });
    // Without a settings file the station runs with no programme and no message: that is the
    // normal state, unlike the refusal at the end, which explains itself.
    EXPECT_EQ(start.programme, nullptr);
    EXPECT_TRUE(start.message.empty());

    { std::ofstream(folder.path() + kProgrammeFileName) << "wait_minutes = 15\n"; }
    start = StartProgramme(folder.path(), 0.07, [] { return kScreening; });
    ASSERT_NE(start.programme, nullptr) << start.message;
    // The log lies in the Data folder below the station's. An ofstream creates no folders, so the
    // garbage written below lands only because starting the programme has made that folder.
    EXPECT_EQ(start.programme->log().path(), folder.path() + "Data/" + kCaseLogName);
    // Ends the running programme before its log is overwritten, so the next start meets the damage
    // as a fresh process would.
    start.programme.reset();

    { std::ofstream(folder.path() + "Data/" + kCaseLogName, std::ios::trunc) << "garbage"; }
    start = StartProgramme(folder.path(), 0.07, [] { return kScreening; });
    EXPECT_EQ(start.programme, nullptr);
    EXPECT_NE(start.message.find("not a case log"), std::string::npos) << start.message;
}

}  // namespace
