/*
 * Drives the creating, loading and saving of the configuration file on real files in a scratch
 * folder and compares the bytes on disk. The images follow one layout: 40 bytes of settings, a
 * 4-byte subject count at offset 40, then 30 bytes for each subject. ConfigLoad's result goes
 * through ReportConfigLoad, which tells the operator of trouble and returns whether the station
 * can go on. Damaged files and a folder in the file's place still let it go on, while a missing
 * file does not.
 */
#include "qervo/shell/startup.h"
#include "tests/qervo/shell/shell_fixture.h"

namespace {

using namespace shell_test;

TEST_F(ConfigFileTest, NewFileHoldsTheDefaultsAndOneCatchAllSubject) {
    ASSERT_TRUE(ConfigCreate(program_, settings_, subjects_));
    EXPECT_EQ(FileBytes(ConfigPath(program_)), NewConfigImage(MachineBridgePort()));
    // One subject makes 40 + 4 + 30 = 74 bytes.
    EXPECT_EQ(FileBytes(ConfigPath(program_)).size(), 74u);
    ASSERT_EQ(subjects_.size(), 1u);
    EXPECT_STREQ(subjects_[0].id, "NONE");
    EXPECT_STREQ(subjects_[0].name, "ANYBODY");
    EXPECT_EQ(settings_.lowThreshold, 0.07f);
    EXPECT_EQ(settings_.highThreshold, 0.15f);
    EXPECT_EQ(settings_.baudIndex, 2);
}

TEST_F(ConfigFileTest, NewFileTakesTheBridgePortAsDefault) {
    if (MachineBridgePort() != 0) {
        GTEST_SKIP() << "a bridge of this machine comes before the port folder's";
    }
    AddBridge(7);
    ASSERT_TRUE(ConfigCreate(program_, settings_, subjects_));
    EXPECT_EQ(FileBytes(ConfigPath(program_)), NewConfigImage(7));
    EXPECT_EQ(settings_.comPort, 7);
}

TEST_F(ConfigFileTest, LoadSetsResultKindAndSaveWritesTheTableBack) {
    std::string stored = NewConfigImage(4);
    stored[16] = 0;  // resultKind 0 on disk
    stored[20] = 1;  // autoMonthlyBackup 1
    WriteBytes(ConfigPath(program_), stored);
    ASSERT_TRUE(ReportConfigLoad(program_, ConfigLoad(program_, settings_, subjects_)));
    EXPECT_EQ(settings_.resultKind, 1);
    EXPECT_EQ(settings_.autoMonthlyBackup, 1);
    EXPECT_EQ(settings_.comPort, 4);
    EXPECT_TRUE(messages_.texts().empty());

    subjects_.push_back(Subject("1234", "Kim"));
    // Nine and nineteen characters with a null after each make 10 + 20 = 30 bytes, the whole size
    // of a stored entry.
    subjects_.push_back(Subject("ABCDEFGHI", "Nineteen characters"));
    ASSERT_TRUE(ConfigSave(program_, settings_, subjects_));
    const std::string saved = FileBytes(ConfigPath(program_));
    // Three subjects now: 44 + 3 * 30 = 134.
    ASSERT_EQ(saved.size(), 134u);
    // Byte 16 is left as a new file has it: the 0 that was loaded became 1 in memory, and the save
    // writes that 1.
    std::string expected = NewConfigImage(4);
    expected[20] = 1;
    // The low byte of the subject count, now three.
    expected[40] = 3;
    expected += SubjectBytes(subjects_[1]) + SubjectBytes(subjects_[2]);
    EXPECT_EQ(saved, expected);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigFileTest, MissingFileFailsTheLoadOnly) {
    // A missing file is no damage: the load fails without a message and creates nothing, which
    // leaves the creating to the caller.
    EXPECT_FALSE(ReportConfigLoad(program_, ConfigLoad(program_, settings_, subjects_)));
    EXPECT_FALSE(fs::exists(ConfigPath(program_)));
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(ConfigFileTest, FileThatCannotBeWrittenLeavesTheSettingsAsTheyWere) {
    // A folder in the file's place can be neither loaded nor replaced.
    fs::create_directory(ConfigPath(program_));
    // A mark to tell whether a failed create had already put its defaults into the caller's
    // settings.
    settings_.comPort = 9;
    EXPECT_FALSE(ConfigCreate(program_, settings_, subjects_));
    EXPECT_FALSE(ConfigSave(program_, settings_, subjects_));
    EXPECT_EQ(settings_.comPort, 9);
    EXPECT_TRUE(subjects_.empty());

    // Loading it tells the operator which file and runs on the defaults.
    EXPECT_TRUE(ReportConfigLoad(program_, ConfigLoad(program_, settings_, subjects_)));
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_EQ(messages_.texts()[0].rfind(ConfigPath(program_) + " is not a plain file", 0), 0u)
        << messages_.texts()[0];
    EXPECT_EQ(settings_.baudIndex, 2);
    ASSERT_EQ(subjects_.size(), 1u);
    EXPECT_STREQ(subjects_[0].id, "NONE");
    EXPECT_TRUE(fs::is_directory(ConfigPath(program_)));
}

TEST_F(ConfigFileTest, DamagedFileLoadsItsWholeEntriesOnceAndKeepsACopy) {
    const SubjectEntry first = Subject("A1", "First");
    const SubjectEntry second = Subject("B2", "Second");
    const std::string header = NewConfigImage(3).substr(0, 40);
    // Builds a file whose count can disagree with its contents: the settings, the given count, two
    // whole entries and some stray bytes.
    auto image = [&](std::int32_t count, std::size_t extraBytes) {
        std::string bytes = header;
        AppendWord(bytes, static_cast<std::uint32_t>(count));
        return bytes + SubjectBytes(first) + SubjectBytes(second) + std::string(extraBytes, 'x');
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t loaded;
    };
    // The number of entries comes from the bytes present, not from the count. In the first case 72
    // bytes follow the count: two entries of 30, with 12 left over that make no entry. Trusting
    // the absurd count would ask for some 64 GB. The last file ends before its count, so it yields
    // no entry.
    const Case cases[] = {
        {"shorter than its count", image(5, 12), 2},
        {"absurd count", image(0x7fffffff, 0), 2},
        {"negative count", image(-3, 0), 2},
        {"count short of the entries it holds by two", image(0, 0), 2},
        {"cut inside the settings", header.substr(0, 22), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the former case's file and its .damaged copy, so that the copy found below was
        // made by this load.
        fs::remove_all(scratch_.path());
        fs::create_directory(scratch_.path());
        messages_.clear();
        WriteBytes(ConfigPath(program_), c.bytes);

        ASSERT_TRUE(ReportConfigLoad(program_, ConfigLoad(program_, settings_, subjects_)));
        ASSERT_EQ(subjects_.size(), c.loaded);
        // The cut file holds neither entries nor complete settings, so it has nothing to compare
        // here.
        if (c.loaded == 2) {
            EXPECT_EQ(SubjectBytes(subjects_[1]), SubjectBytes(second));
            EXPECT_EQ(settings_.comPort, 3);
        }
        EXPECT_EQ(settings_.resultKind, 1);
        ASSERT_EQ(messages_.texts().size(), 1u);
        EXPECT_EQ(messages_.texts()[0].rfind(ConfigPath(program_) + " is damaged", 0), 0u);
        EXPECT_EQ(FileBytes(ConfigPath(program_) + ".damaged"), c.bytes);

        ASSERT_TRUE(ConfigSave(program_, settings_, subjects_));
        // 104 bytes with two entries, 44 with none. The save replaces the damaged file but must
        // leave the copy alone.
        EXPECT_EQ(FileBytes(ConfigPath(program_)).size(), 44 + 30 * c.loaded);
        EXPECT_EQ(FileBytes(ConfigPath(program_) + ".damaged"), c.bytes);
    }
}

}  // namespace
