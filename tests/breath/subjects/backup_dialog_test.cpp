// The Breath backup: the year's data file and the photos move to the chosen
// folder through the shared verified copy, and the station goes on in a fresh
// file; a copy that fails leaves everything where it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "breath/station/breath_station.h"
#include "breath/store/breath_test_file.h"
#include "breath/subjects/backup_dialog.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "resources/breath/dialogs/backup_dialog_table.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs backups from a dialog built on a station in scratch folders, then compares the files' bytes
// and the station's tests with what was there before. The fixture writes the year's file and one
// photo, loads the station and only then builds the dialog, whose labels are read from that state.
// A copy reports its end through the backupFinished signal, which the tests wait for before they
// look at either folder; a refused target is answered at once.
std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    bytes << in.rdbuf();
    return bytes.str();
}

BreathTestRecord StoredTest(const char* id, std::int64_t time) {
    BreathTestRecord record{};
    SetEntryText(record.id, sizeof record.id, id);
    record.testTime = time;
    record.mode = kBreathNormalMode;
    record.value = 0.1f;
    return record;
}

constexpr std::int64_t kJune18 = 1781786096;  // 2026-06-18 12:34:56 UTC

class BreathBackupTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        SetClockForTesting([] { return std::time_t{kJune18}; });
        fs::create_directories(base_.path() + "Data");
        fs::create_directories(base_.path() + "Photo");
        std::ofstream(base_.path() + "Photo/NAME1_2026_06_18__PM_12_34_56.bmp") << "BM picture";
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        // The tests are 86400 seconds, one day, apart, which gives the dialog two different dates
        // for its duration text.
        ASSERT_TRUE(SaveBreathFile(station_->testsPath(2026),
                                   std::vector<BreathTestRecord>{StoredTest("ID1", kJune18 - 86400),
                                                                 StoredTest("ID2", kJune18)})
                        .ok());
        ASSERT_TRUE(LoadStationTests(*station_).empty());
        dialog_ = std::make_unique<BreathBackupDialog>(*station_);
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    // The id has to be that of a QLabel, since the cast gives null for any other kind of control.
    QString Shown(int id) { return qobject_cast<QLabel*>(dialog_->control(id))->text(); }

    ScratchFolder base_;
    ScratchFolder target_;
    std::unique_ptr<BreathStation> station_;
    std::unique_ptr<BreathBackupDialog> dialog_;
};

TEST_F(BreathBackupTest, MovesTheDataFileAndPhotosAndGoesOnInAFreshFile) {
    EXPECT_EQ(Shown(kBreathBackupNameText), "BREATH_2026.DAT");
    // 16 bytes and 128 for each of the two tests make 272.
    EXPECT_EQ(Shown(kBreathBackupSizeText), QString("%1 bytes").arg(16 + 2 * 128));
    EXPECT_EQ(Shown(kBreathBackupDurationText), "26/06/17 ~ 26/06/18");
    const std::string before = Bytes(station_->testsPath(2026));

    MessageRecorder messages;
    QSignalSpy finished(dialog_.get(), &BreathBackupDialog::backupFinished);
    const std::string target = target_.path() + "backup";
    dialog_->StartBackup(target);
    // The signal may come before StartBackup returns, and wait only sees signals that arrive after
    // it is called, so the count is looked at first.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());
    EXPECT_EQ(Bytes(target + "/Data/BREATH_2026.DAT"), before);
    EXPECT_EQ(Bytes(target + "/Photo/NAME1_2026_06_18__PM_12_34_56.bmp"), "BM picture");
    EXPECT_FALSE(fs::exists(base_.path() + "Photo/NAME1_2026_06_18__PM_12_34_56.bmp"));
    ASSERT_FALSE(messages.texts().empty());
    EXPECT_EQ(messages.texts().front(), "Backup is completed.");

    // The station goes on in a new file of the year.
    EXPECT_EQ(station_->tests().count(), 0);
    BreathTestArray fresh;
    // The path is the same as before the move, so an existence check would prove nothing; the file
    // is read and found to hold no tests.
    ASSERT_TRUE(ReadBreathFile(station_->testsPath(2026), fresh).ok());
    EXPECT_EQ(fresh.size(), 0u);
    EXPECT_EQ(Shown(kBreathBackupDurationText), "");
}

TEST_F(BreathBackupTest, AFailedCopyLeavesEverythingAndOffersToTryAgain) {
    // A pipe among the photos cannot be copied.
    ASSERT_EQ(mkfifo((base_.path() + "Photo/pipe").c_str(), 0600), 0);
    const std::string before = Bytes(station_->testsPath(2026));
    // Answering No ends the backup after one try; the pipe would still be there for a second.
    MessageRecorder messages(MessageAnswer::No);
    QSignalSpy finished(dialog_.get(), &BreathBackupDialog::backupFinished);
    dialog_->StartBackup(target_.path() + "backup");
    ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
    EXPECT_FALSE(finished.takeFirst().at(0).toBool());
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("Try again ?"), std::string::npos) << messages.texts()[0];
    EXPECT_EQ(Bytes(station_->testsPath(2026)), before);
    EXPECT_TRUE(fs::exists(base_.path() + "Photo/NAME1_2026_06_18__PM_12_34_56.bmp"));
    // The tests also stay loaded in the station, not just in its file.
    EXPECT_EQ(station_->tests().count(), 2);
}

TEST_F(BreathBackupTest, ATargetInsideTheWorkingFolderIsRefused) {
    MessageRecorder messages;
    dialog_->StartBackup(base_.path() + "Photo/inside");
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(messages.texts()[0], "Backup folder must be outside of working folder");
    // The refusal is given before StartBackup returns, so there is no signal to wait for.
    EXPECT_FALSE(dialog_->backupRunning());
}

}  // namespace
