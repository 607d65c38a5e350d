// The Breath station's chain and audit trail over a day: tests played on a
// pseudo-terminal with photos, two restarts and a backup leave the backup and
// the working folder verified by station-verify, with no false alarm.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include "breath/evidence/breath_record_source.h"
#include "breath/station/breath_station.h"
#include "common/backup/backup_copy.h"
#include "common/evidence/event_log.h"
#include "platform/clock.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"
#include "tools/station_verify/verify_command.h"

namespace {

constexpr int kEvidencePort = 5;                      // port index 4
constexpr std::time_t kEvidenceMorning = 1781769600;  // 2026-06-18 08:00:00 UTC

class BreathEvidenceDay : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        SetClockForTesting([this] { return now_; });
        analyzer_.LinkAsPort(ports_.path(), kEvidencePort);
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
    }
    void TearDown() override {
        station_.reset();
        SetClockForTesting(nullptr);
    }

    // The station as the application starts it: its file loaded, then the evidence.
    void Start() {
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        station_->config().settings.useWebCamera = 1;  // a photo for every test
        BreathSubjectEntry entry{};
        SetEntryText(entry.id, sizeof entry.id, "ID1");
        SetEntryText(entry.name, sizeof entry.name, "NAME1");
        station_->config().subjects = {entry};
        const QImage still(32, 24, QImage::Format_RGB32);
        station_->SetStillFrameSource([still] { return still; });
        ASSERT_TRUE(LoadStationTests(*station_).empty());
        ASSERT_TRUE(station_->StartEvidence().ok());
        ASSERT_TRUE(station_->link().Open(kEvidencePort - 1, 4).opened);
        QObject::connect(&station_->link(), &BreathLink::frameReceived, &station_->link(),
                         [this] { ++frames_; });
    }
    void Stop() {
        station_->link().Close();
        station_.reset();  // seals the chain and notes the exit
    }
    void Line(const std::string& text) {
        const int before = frames_;
        ASSERT_TRUE(analyzer_.Write("$" + text + "\r\n"));
        ASSERT_TRUE(PumpUntil(250, 20, [&] { return frames_ > before; })) << text;
    }
    void RunTest(const char* result) {
        now_ += 60;  // each photo is named by its minute
        QSignalSpy stored(station_.get(), &BreathStation::testStored);
        ASSERT_EQ(station_->Measure("ID1", "NAME1"), MeasureOutcome::RecallSent);
        for (const std::string line : {"U/M", "STA", "BRE", result, "END"}) {
            Line(line);
        }
        ASSERT_EQ(stored.count(), 1);
        ASSERT_EQ(station_->tests().records()[station_->tests().count() - 1].photoFlag, 1);
    }
    VerifyCommandResult VerifyFolder(const std::string& folder) {
        return RunVerifyCommand({folder}, {BreathRecordSource(), EventRecordSource()});
    }

    std::time_t now_ = kEvidenceMorning;
    ScratchFolder base_;
    ScratchFolder ports_;
    PseudoTerminal analyzer_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<BreathStation> station_;
    int frames_ = 0;
};

TEST_F(BreathEvidenceDay, RestartsAndABackupVerifyWithNoFalseAlarm) {
    Start();
    RunTest("RES    0.1");
    RunTest("RES    0.0");
    Stop();
    Start();  // a restart follows the same chain on
    RunTest("RES    0.3");
    station_->evidence()->WaitIdle();
    const VerifyCommandResult midday = VerifyFolder(base_.path());
    EXPECT_EQ(midday.exitCode, 0) << midday.out << midday.err;
    EXPECT_NE(midday.out.find("BREATH_2026.DAT: verified, 3 records"), std::string::npos)
        << midday.out;
    Stop();

    ScratchFolder target;
    struct Quiet : BackupObserver {
    } observer;
    const BackupResult backup = RunBackup(BackupRequest{base_.path(), target.path()}, observer);
    ASSERT_TRUE(backup.ok()) << backup.cause;
    Start();  // a new file after the backup, with a chain and a public key of its own
    RunTest("RES    0.02");
    Stop();

    const VerifyCommandResult moved = VerifyFolder(target.path());
    EXPECT_EQ(moved.exitCode, 0) << moved.out << moved.err;
    EXPECT_NE(moved.out.find("BREATH_2026.DAT: verified, 3 records"), std::string::npos)
        << moved.out;
    EXPECT_NE(moved.out.find("EVENTS.LOG: verified"), std::string::npos) << moved.out;
    const VerifyCommandResult now = VerifyFolder(base_.path());
    EXPECT_EQ(now.exitCode, 0) << now.out << now.err;
    EXPECT_NE(now.out.find("BREATH_2026.DAT: verified, 1 records"), std::string::npos) << now.out;
}

TEST_F(BreathEvidenceDay, ABackupWhileTheStationRunsLeavesBothFoldersVerified) {
    Start();
    RunTest("RES    0.1");
    RunTest("RES    0.0");
    // As the backup dialog does: the file moves while tests are held.
    ASSERT_TRUE(station_->FlushPendingTests());
    station_->HoldTests();
    // A backup refuses a file written while it copies.
    station_->evidence()->WaitIdle();
    station_->events()->WaitIdle();
    ScratchFolder target;
    struct Quiet : BackupObserver {
    } observer;
    const BackupResult backup = RunBackup(BackupRequest{base_.path(), target.path()}, observer);
    ASSERT_TRUE(backup.ok()) << backup.cause;
    ASSERT_TRUE(station_->ReloadTests().empty());
    station_->NoteEvent(EventKind::Backup, "Data and Photo moved");
    RunTest("RES    0.3");
    Stop();

    const VerifyCommandResult moved = VerifyFolder(target.path());
    EXPECT_EQ(moved.exitCode, 0) << moved.out << moved.err;
    EXPECT_NE(moved.out.find("BREATH_2026.DAT: verified, 2 records"), std::string::npos)
        << moved.out;
    const VerifyCommandResult now = VerifyFolder(base_.path());
    EXPECT_EQ(now.exitCode, 0) << now.out << now.err;
    EXPECT_NE(now.out.find("BREATH_2026.DAT: verified, 1 records"), std::string::npos) << now.out;
    EXPECT_NE(now.out.find("EVENTS.LOG: verified"), std::string::npos) << now.out;
}

}  // namespace
