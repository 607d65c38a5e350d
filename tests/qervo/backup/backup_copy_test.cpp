// The backup copy over real folders: what reaches the target, what is left in
// the working folder, where a target may lie, and the questions it asks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/backup/backup_copy.h"
#include "common/backup/backup_target.h"
#include "tests/qervo/backup/backup_fixture.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class BackupCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = scratch_.path() + "station/";
        target_ = scratch_.path() + "usb/QERVO";
        MakeFolder(program_);
        MakeFolder(scratch_.path() + "usb");
        FillWorkingFolder(program_);
        WriteFile(scratch_.path() + "outside.txt", "not ours");
    }

    BackupResult Backup(BackupObserver& observer) {
        EXPECT_TRUE(CreateTargetFolder(target_).ok);
        return RunBackup(BackupRequest{program_, target_}, observer);
    }

    ScratchFolder scratch_;
    std::string program_;
    std::string target_;
};

TEST_F(BackupCopyTest, MovesDataAndPhotoIntoAFreshTarget) {
    const TreePicture data = PictureOf(program_ + "Data");
    const TreePicture photo = PictureOf(program_ + "Photo");
    struct stat dataFolder {};
    stat((program_ + "Data").c_str(), &dataFolder);

    ScriptedObserver observer;
    const BackupResult result = Backup(observer);

    ASSERT_TRUE(result.ok()) << result.file << ": " << result.cause;
    EXPECT_EQ(observer.questions, 0);
    // Bytes, modes, owners and times of every entry, dot files, the read-only
    // photo, the empty folder and the link (as a link) included.
    EXPECT_EQ(PictureOf(target_ + "/Data"), data);
    EXPECT_EQ(PictureOf(target_ + "/Photo"), photo);
    EXPECT_EQ(Describe(PictureOf(target_ + "/Photo")), Describe(photo));
    EXPECT_EQ(result.filesCopied, 9);
    // The working folders are there, empty, and keep their own mode.
    for (const char* folder : {"Data", "Photo"}) {
        EXPECT_TRUE(fs::is_directory(program_ + folder)) << folder;
        EXPECT_TRUE(fs::is_empty(program_ + folder)) << folder;
    }
    struct stat after {};
    stat((program_ + "Data").c_str(), &after);
    EXPECT_EQ(after.st_mode, dataFolder.st_mode);
    // The link was copied, never followed.
    EXPECT_TRUE(fs::exists(scratch_.path() + "outside.txt"));
    // No temporary file is left in the target.
    for (const auto& [path, entry] : PictureOf(target_)) {
        EXPECT_EQ(path.find(".qervo-backup-"), std::string::npos) << path;
    }
}

// More subject folders than one flush of the target waits for: the copies of
// each flush are named, and only then do their folders get their modes and
// times (read-only folders among them), whichever flush they fall in.
TEST_F(BackupCopyTest, ManyFoldersKeepTheirModesAndTimesAcrossFlushes) {
    for (int i = 0; i < 450; ++i) {
        const std::string folder = program_ + "Photo/P" + std::to_string(i);
        MakeFolder(folder);
        WriteFile(folder + "/P_" + std::to_string(i) + ".jpg", std::string(100 + i, 'p'),
                  i % 3 == 0 ? 0444 : 0644, 1457000000 + i);
        if (i % 7 == 0) {
            MakeFolder(folder + "/older");
            WriteFile(folder + "/older/P_0.jpg", "older");
        }
        if (i % 5 == 0) {
            chmod(folder.c_str(), 0555);
        }
    }
    const TreePicture photo = PictureOf(program_ + "Photo");

    ScriptedObserver observer;
    const BackupResult result = Backup(observer);

    ASSERT_TRUE(result.ok()) << result.file << ": " << result.cause;
    EXPECT_EQ(PictureOf(target_ + "/Photo"), photo);
    EXPECT_TRUE(fs::is_empty(program_ + "Photo"));
}

TEST_F(BackupCopyTest, DataFolderKeepsItsSubfoldersAndAMissingPhotoFolderIsMade) {
    MakeFolder(program_ + "Data/old");
    WriteFile(program_ + "Data/old/QERVO_2010.DAT", "not copied, so not deleted");
    fs::remove_all(program_ + "Photo");

    ScriptedObserver observer;
    const BackupResult result = Backup(observer);

    ASSERT_TRUE(result.ok()) << result.file << ": " << result.cause;
    EXPECT_FALSE(fs::exists(target_ + "/Data/old"));
    EXPECT_TRUE(fs::exists(program_ + "Data/old/QERVO_2010.DAT"));
    EXPECT_TRUE(fs::exists(target_ + "/Data/QERVO_2016.DAT"));
    EXPECT_FALSE(fs::exists(program_ + "Data/QERVO_2016.DAT"));
    EXPECT_TRUE(fs::is_directory(target_ + "/Photo"));
    EXPECT_TRUE(fs::is_directory(program_ + "Photo"));
    EXPECT_TRUE(fs::is_empty(program_ + "Photo"));
}

TEST_F(BackupCopyTest, AFileInTheTargetIsReplacedOnlyWhenTheOperatorSaysSo) {
    MakeFolder(target_ + "/Data");
    WriteFile(target_ + "/Data/QERVO_2016.DAT", "last month's backup");
    const TreePicture working = PictureOf(program_);

    ScriptedObserver keep;
    keep.replace = false;
    const BackupResult kept = RunBackup(BackupRequest{program_, target_}, keep);
    EXPECT_EQ(kept.error, BackupError::ReplaceDeclined);
    EXPECT_EQ(kept.file, target_ + "/Data/QERVO_2016.DAT");
    EXPECT_EQ(keep.questions, 1);
    EXPECT_EQ(PictureOf(program_), working);
    EXPECT_EQ(PictureOf(target_ + "/Data").at("QERVO_2016.DAT").bytes, "last month's backup");

    ScriptedObserver replace;
    replace.replace = true;
    const BackupResult replaced = RunBackup(BackupRequest{program_, target_}, replace);
    ASSERT_TRUE(replaced.ok()) << replaced.file << ": " << replaced.cause;
    EXPECT_EQ(replace.questions, 1);
    EXPECT_EQ(PictureOf(target_ + "/Data").at("QERVO_2016.DAT"), working.at("Data/QERVO_2016.DAT"));
}

TEST_F(BackupCopyTest, CancelBeforeTheDeletionLeavesTheWorkingFolders) {
    const TreePicture working = PictureOf(program_);
    ScriptedObserver observer;
    observer.cancel = true;
    const BackupResult result = Backup(observer);
    EXPECT_EQ(result.error, BackupError::Cancelled);
    EXPECT_FALSE(result.deletionStarted);
    EXPECT_EQ(PictureOf(program_), working);
}

TEST_F(BackupCopyTest, WorkingFoldersThatAreLinksAreNotFollowed) {
    MakeFolder(scratch_.path() + "elsewhere");
    WriteFile(scratch_.path() + "elsewhere/picture.jpg", "far away");
    fs::remove_all(program_ + "Photo");
    fs::create_symlink(scratch_.path() + "elsewhere", program_ + "Photo");
    const TreePicture working = PictureOf(program_);

    ScriptedObserver observer;
    const BackupResult result = Backup(observer);

    EXPECT_EQ(result.error, BackupError::NotCopyable);
    EXPECT_EQ(result.file, program_ + "Photo");
    EXPECT_EQ(PictureOf(program_), working);
    EXPECT_TRUE(fs::exists(scratch_.path() + "elsewhere/picture.jpg"));
}

TEST_F(BackupCopyTest, TargetsOverlappingTheWorkingFolderAreRefused) {
    const std::string root = scratch_.path();
    fs::create_symlink(program_ + "Data", root + "usb/into_data");
    fs::create_symlink(program_, root + "usb/station_link");
    MakeFolder(root + "usb/tricky");
    fs::create_symlink(program_ + "Photo", root + "usb/tricky/Photo");
    MakeFolder(root + "nested/Photo/deeper");
    struct Case {
        const char* name;
        std::string program;
        std::string target;
        bool refused;
    };
    const Case cases[] = {
        {"the working folder itself", program_, program_, true},
        {"directly inside", program_, program_ + "Backup", true},
        {"inside through ..", program_, root + "usb/../station/Backup", true},
        {"inside through a link", program_, root + "usb/into_data/QERVO", true},
        {"the working folder through a link", program_, root + "usb/station_link", true},
        {"its Photo is a link into the working folder", program_, root + "usb/tricky", true},
        {"a name that only begins alike", program_, root + "station2", false},
        {"beside it", program_, root + "usb/QERVO", false},
        {"a parent, holding the working folder in Photo", root + "nested/Photo/deeper/",
         root + "nested", true},
        {"the parent of the working folder", program_, root, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OverlapsWorkingFolder(c.program, c.target), c.refused) << c.name;
    }
}

TEST_F(BackupCopyTest, TargetFolderIsMadeOneLevelDeep) {
    EXPECT_TRUE(CreateTargetFolder(scratch_.path() + "usb/new").ok);
    EXPECT_TRUE(fs::is_directory(scratch_.path() + "usb/new"));
    EXPECT_TRUE(CreateTargetFolder(scratch_.path() + "usb/new").ok) << "an existing folder";
    const TargetCreation deep = CreateTargetFolder(scratch_.path() + "usb/a/b");
    EXPECT_FALSE(deep.ok);
    EXPECT_FALSE(deep.cause.empty());
    WriteFile(scratch_.path() + "usb/file", "x");
    EXPECT_FALSE(CreateTargetFolder(scratch_.path() + "usb/file").ok);
}

}  // namespace
