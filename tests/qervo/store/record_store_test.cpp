/*
 * Checks a yearly data file byte for byte against images built from numbered records: creating,
 * loading, appending, rewriting, damage, monthly snapshots, the change of year and folder cleanup.
 * Most tests first load a path, which ties the store to that file, then append through the fixture
 * and compare the file with DataImage. The messages recorded on the way belong to the expected
 * result; they accumulate, so tests that run through several cases clear them wherever a case may
 * produce one. Tests that depend on the month or year set the fixture's clock before they append.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/safe_file.h"
#include "qervo/settings/station_config.h"
#include "qervo/store/data_folder.h"
#include "tests/qervo/store/store_fixture.h"

namespace {

namespace fs = std::filesystem;

// The range is half open: Records(1, 3) holds serials 1 and 2, and equal bounds give an empty
// vector. Expected images rely on this, so an append of serial n to Records(a, n) should equal
// Records(a, n + 1).
std::vector<TestRecord> Records(int from, int to) {
    std::vector<TestRecord> records;
    for (int serial = from; serial < to; ++serial) {
        records.push_back(MakeRecord(serial));
    }
    return records;
}

// Lists one level only, without descending. directory_iterator promises no order, so the names are
// sorted before they are compared; a missing folder throws instead of giving an empty list.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using DataFileTest = StoreTest;

// The month is padded to two digits, so 3 becomes 03. On a case-sensitive file system .DAT and
// .dat are different names, which is why the exact spelling is held here.
TEST_F(DataFileTest, PathsUpperCaseOnlyTheYearlyFileName) {
    EXPECT_EQ(YearlyDataPath(program_, 2026), folder() + "Data/QERVO_2026.DAT");
    EXPECT_EQ(MonthlySnapshotPath(program_, 2026, 3),
              folder() + "AutoMonthlyBackup/QERVO_2026_03.dat");
}

TEST_F(DataFileTest, MissingFileIsCreatedEmptyAndAppendsMirrorTheStore) {
    const std::string path = YearlyDataPath(program_, 2026);
    ASSERT_TRUE(DataFileLoad(path));
    EXPECT_EQ(FileBytes(path), DataImage({}));
    // An empty file is just its header: a four-byte count of 0 and the four-byte mark.
    EXPECT_EQ(FileBytes(path).size(), 8u);
    EXPECT_EQ(store().count(), 0);
    // Capacity is the loaded count plus 300 spare, here 0 + 300.
    EXPECT_EQ(store().capacity(), 300);
    EXPECT_EQ(store().path(), path);

    // An append returns the index of the new record, so the first gives 0 and the second 1.
    EXPECT_EQ(RecordStoreAppend(MakeRecord(1)), 0);
    EXPECT_EQ(RecordStoreAppend(MakeRecord(2)), 1);
    // 8 header bytes plus two records of 64 bytes: 8 + 128 = 136.
    EXPECT_EQ(FileBytes(path).size(), 136u);
    EXPECT_EQ(FileBytes(path), DataImage(Records(1, 3)));
    EXPECT_TRUE(messages_.texts().empty());
    // No temporary file is left beside it.
    EXPECT_EQ(FolderNames(folder() + "Data"), std::vector<std::string>{"QERVO_2026.DAT"});
}

TEST_F(DataFileTest, The301stAppendGrowsTheStoreBy300) {
    const std::string path = YearlyDataPath(program_, 2026);
    ASSERT_TRUE(DataFileLoad(path));
    for (int serial = 0; serial < 300; ++serial) {
        RecordStoreAppend(MakeRecord(serial));
    }
    // Exactly 300 records fill the first capacity without growing it; the growth comes with the
    // record that no longer fits.
    EXPECT_EQ(store().capacity(), 300);
    EXPECT_EQ(RecordStoreAppend(MakeRecord(300)), 300);
    EXPECT_EQ(store().capacity(), 600);
    // The vector's real allocation has to agree with the capacity the store reports.
    EXPECT_EQ(store().records().capacity(), 600u);
    // 8 + 301 * 64 = 19272, so growing in memory has not disturbed the file.
    EXPECT_EQ(FileBytes(path).size(), 19'272u);
    EXPECT_EQ(FileBytes(path), DataImage(Records(0, 301)));
}

TEST_F(DataFileTest, LoadedStoreHoldsTheFileWith300Spare) {
    const std::string path = YearlyDataPath(program_, 2026);
    const std::vector<TestRecord> thousand = Records(0, 1000);
    WriteBytes(path, DataImage(thousand));
    ASSERT_TRUE(DataFileLoad(path));
    EXPECT_EQ(store().count(), 1000);
    EXPECT_EQ(store().capacity(), 1300);
    // Records are compared as raw bytes because the file holds them just as they lie in memory.
    EXPECT_EQ(std::memcmp(store().records().data(), thousand.data(), 1000 * sizeof(TestRecord)), 0);
    RecordStoreAppend(MakeRecord(1000));
    EXPECT_EQ(FileBytes(path), DataImage(Records(0, 1001)));
}

// The mark is the one thing that refuses a file outright. A count that does not fit the size is
// handled as damage instead, as the damage test further down shows.
TEST_F(DataFileTest, WrongMarkRefusesTheFileWhateverItsCount) {
    const std::string path = YearlyDataPath(program_, 2026);
    const std::string good = DataImage(Records(0, 2));
    const std::string previous = folder() + "previous.dat";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"mark off by one",
         [&] {
             std::string b = good;
             // Byte 4 is the first byte of the mark, right after the four-byte count. The count of
             // 2 still matches the two records, so the refusal can come from the mark alone.
             b[4] = static_cast<char>(b[4] + 1);
             return b;
         }()},
        {"zero count, zero mark", std::string(8, '\0')},
        {"shorter than the header", good.substr(0, 6)},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetStore();
        // A good file is loaded first so that the store has an earlier path, against which the
        // effect of the refused load can be seen.
        WriteBytes(previous, DataImage({}));
        ASSERT_TRUE(DataFileLoad(previous));
        messages_.clear();
        WriteBytes(path, c.bytes);
        EXPECT_FALSE(DataFileLoad(path));
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{path + " is broken data file"});
        // A refused file stays as it was, byte for byte.
        EXPECT_EQ(FileBytes(path), c.bytes);
        EXPECT_EQ(store().count(), 0);
        // The store keeps its earlier path after a refusal, so later appends are not directed at
        // the refused file.
        EXPECT_EQ(store().path(), previous);
    }
}

// For a damaged file the size decides, not the count: the whole 64-byte records after the header
// are loaded. In the first case the count says 5, but the file has 8 + 3 * 64 + 10 = 210 bytes;
// 202 / 64 gives 3 whole records, and the last 10 bytes are dropped from the store but kept in the
// copy.
TEST_F(DataFileTest, DamagedFileLoadsItsWholeRecordsAndKeepsACopy) {
    const std::string path = YearlyDataPath(program_, 2026);
    struct Case {
        const char* what;
        std::int32_t count;
        int held;
        std::size_t tail;  // bytes of a cut-off record after the whole ones
        int loaded;
    };
    const Case cases[] = {
        {"shorter than its count", 5, 3, 10, 3},
        {"absurd count", INT32_MAX, 1, 0, 1},
        {"negative count", -4, 2, 0, 2},
        {"count beyond a header-only file", 7, 0, 0, 0},
        {"count short of the file (50 to 18)", 18, 50, 0, 50},
        {"count short by two records", 3, 5, 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case because a .damaged copy from the case before would
        // push the new copy to another name.
        fs::remove_all(folder() + "Data");
        fs::create_directory(folder() + "Data");
        messages_.clear();
        std::string bytes = DataImage(Records(0, c.held), c.count) + std::string(c.tail, 'x');
        WriteBytes(path, bytes);

        ASSERT_TRUE(DataFileLoad(path));
        EXPECT_EQ(store().count(), c.loaded);
        EXPECT_EQ(store().capacity(), c.loaded + 300);
        ASSERT_EQ(messages_.texts().size(), 1u);
        // rfind with position 0 matches only at the start, so this fixes how the message begins
        // and leaves the rest open.
        EXPECT_EQ(messages_.texts()[0].rfind(path + " is damaged", 0), 0u) << messages_.texts()[0];
        EXPECT_EQ(FileBytes(path + ".damaged"), bytes);

        // The next stored test writes a whole file again; the copy stays.
        RecordStoreAppend(MakeRecord(100));
        std::vector<TestRecord> expected = Records(0, c.loaded);
        expected.push_back(MakeRecord(100));
        // The rewritten file has a correct count and no cut-off tail, so it would load without
        // damage next time.
        EXPECT_EQ(FileBytes(path), DataImage(expected));
        EXPECT_EQ(FileBytes(path + ".damaged"), bytes);
        EXPECT_EQ(messages_.texts().size(), 1u);
    }
}

// One record more than the count is not damage, while two more are (count 3 with 5 held in the
// test above). The extra record and the 10 stray bytes are ignored without a message or a copy,
// and the next append takes the place of the uncounted record.
TEST_F(DataFileTest, OneUncountedRecordIsACutOffAppendAndIsWrittenOver) {
    const std::string path = YearlyDataPath(program_, 2026);
    WriteBytes(path, DataImage(Records(0, 4), 3) + std::string(10, 'x'));
    ASSERT_TRUE(DataFileLoad(path));
    EXPECT_EQ(store().count(), 3);
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_FALSE(Exists(path + ".damaged"));
    RecordStoreAppend(MakeRecord(9));
    std::vector<TestRecord> expected = Records(0, 3);
    expected.push_back(MakeRecord(9));
    // Only the header and four records are compared, 8 + 256 = 264 bytes. The file had 274 before
    // the append, and the stray 10 bytes past the fourth record may still be there.
    EXPECT_EQ(FileBytes(path).substr(0, 8 + 4 * 64), DataImage(expected));
}

// Whatever happened to the file between two appends, the next append must leave all six records in
// it, since the store still holds them in memory. In-place writing is required only when nothing
// was changed.
TEST_F(DataFileTest, AppendWritesInPlaceUnlessTheHeaderChangedBehindItsBack) {
    const std::string path = YearlyDataPath(program_, 2026);
    struct Case {
        const char* what;
        // The argument is the file as it was after the first append, with one record in it; only
        // the case that puts back an older copy uses it.
        std::function<void(const std::string& older)> change;
    };
    const Case cases[] = {
        {"untouched", [](const std::string&) {}},
        {"count lower",
         [&](const std::string&) {
             std::string bytes = FileBytes(path);
             // Byte 0 is the low byte of the little-endian count, so the count drops from 5 to 2
             // while the five records stay where they are.
             bytes[0] = 2;
             WriteBytes(path, bytes);
         }},
        {"count higher",
         [&](const std::string&) {
             std::string bytes = FileBytes(path);
             bytes[0] = 9;
             WriteBytes(path, bytes);
         }},
        {"replaced by an older copy",
         [&](const std::string& older) {
             const std::string aside = path + ".older";
             WriteBytes(aside, older);
             // The rename puts a different file under the same name, with a valid header that
             // counts 1 record where the store has 5.
             fs::rename(aside, path);
         }},
        {"removed", [&](const std::string&) { fs::remove(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetStore();
        // Each case starts from an empty file, as the one before leaves six records behind.
        WriteBytes(path, DataImage({}));
        ASSERT_TRUE(DataFileLoad(path));
        RecordStoreAppend(MakeRecord(0));
        const std::string older = FileBytes(path);
        for (int serial = 1; serial < 5; ++serial) {
            RecordStoreAppend(MakeRecord(serial));
        }
        struct stat before {};
        stat(path.c_str(), &before);
        c.change(older);

        EXPECT_EQ(RecordStoreAppend(MakeRecord(5)), 5);
        EXPECT_EQ(FileBytes(path), DataImage(Records(0, 6)));
        // A pending count of 0 means that no record is left in memory only.
        EXPECT_EQ(store().pendingCount(), 0);
        struct stat after {};
        stat(path.c_str(), &after);
        if (std::string(c.what) == "untouched") {
            // The same inode shows that the file was not swapped for a new one. The other cases
            // make no such demand, because a whole rewrite may replace the file.
            EXPECT_EQ(after.st_ino, before.st_ino);  // written in place
        }
        EXPECT_TRUE(messages_.texts().empty());
    }
}

// A site may keep the data file elsewhere and link it in: every test goes to
// the file the link leads to, in place or by a whole rewrite beside it, and
// the link stays a link.
TEST_F(DataFileTest, ADataFileReachedThroughALinkReceivesEveryTest) {
    const std::string path = YearlyDataPath(program_, 2026);
    const std::string elsewhere = folder() + "other-disk/";
    fs::create_directories(elsewhere);
    const std::string target = elsewhere + "QERVO_2026.DAT";
    WriteBytes(target, DataImage(Records(0, 2)));
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(target, path);

    ASSERT_TRUE(DataFileLoad(path));
    EXPECT_EQ(store().count(), 2);
    EXPECT_EQ(RecordStoreAppend(MakeRecord(2)), 2);  // in place
    EXPECT_EQ(FileBytes(target), DataImage(Records(0, 3)));

    // The three records stay and only the low byte of the count changes, from 3 to 1, so the file
    // no longer matches what the store last wrote.
    std::string bytes = FileBytes(target);
    bytes[0] = 1;  // the count changed behind the station's back: a whole rewrite
    WriteBytes(target, bytes);
    EXPECT_EQ(RecordStoreAppend(MakeRecord(3)), 3);
    EXPECT_EQ(FileBytes(target), DataImage(Records(0, 4)));
    // A rewrite on request, with nothing new to store, must also go through the link to the
    // target.
    ASSERT_TRUE(DataFileRewrite());
    EXPECT_EQ(FileBytes(target), DataImage(Records(0, 4)));

    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), target);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1)
        << "no temporary left beside the target";
    EXPECT_TRUE(messages_.texts().empty());
}

// A name counts as a leftover when something stands before .tmp- and two numbers follow, joined by
// a dash. Even then the file goes only if it is a regular file older than the running process.
TEST_F(DataFileTest, LeftoverTemporariesOlderThanTheProcessAreRemoved) {
    const std::string data = folder() + "Data/";
    const char* ours[] = {"QERVO_2026.DAT.tmp-123-4", "QERVO.CFG.tmp-9-0"};
    // Near misses: letters where the first number belongs, no numbers at all, nothing before
    // .tmp-, and two ordinary names. They are as old as the real leftovers, so only their names
    // can save them.
    const char* others[] = {"notes.tmp-abc-1", "QERVO_2026.DAT.tmp-", ".tmp-1-2", "QERVO_2026.DAT",
                            "report.txt"};
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const char* name : ours) {
        WriteBytes(data + name, "x");
        fs::last_write_time(data + name, old);
    }
    for (const char* name : others) {
        WriteBytes(data + name, "x");
        fs::last_write_time(data + name, old);
    }
    // One being written now, and a link of our naming: both kept.
    WriteBytes(data + "QERVO_2026.DAT.tmp-5-6", "new");
    fs::create_symlink(data + "report.txt", data + "QERVO_2026.DAT.tmp-7-8");
    // The file behind the link is old, so code that followed the link would take it for a
    // leftover.
    fs::last_write_time(data + "report.txt", old);

    // The result is the number of files removed, the two in ours.
    EXPECT_EQ(RemoveLeftoverTemporaries(folder() + "Data"), 2);
    std::vector<std::string> kept(std::begin(others), std::end(others));
    kept.push_back("QERVO_2026.DAT.tmp-5-6");
    kept.push_back("QERVO_2026.DAT.tmp-7-8");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(FolderNames(data), kept);
}

TEST_F(DataFileTest, AnOlderDamagedCopyIsNeverOverwritten) {
    const std::string path = YearlyDataPath(program_, 2026);
    WriteBytes(path + ".damaged", "an older copy");
    // One record with a count of 2 makes the file shorter than its count, which is enough for a
    // damaged copy.
    const std::string bytes = DataImage(Records(0, 1), 2);
    WriteBytes(path, bytes);
    ASSERT_TRUE(DataFileLoad(path));
    EXPECT_EQ(FileBytes(path + ".damaged"), "an older copy");
    EXPECT_EQ(FileBytes(path + ".damaged-2"), bytes);
    EXPECT_NE(messages_.texts().at(0).find(path + ".damaged-2"), std::string::npos);

    // The same damage seen again reuses its copy.
    messages_.clear();
    // Loading alone does not mend the file. Without an append in between, the second load meets
    // the same bytes, finds them already kept in .damaged-2 and adds no third copy.
    ASSERT_TRUE(DataFileLoad(path));
    EXPECT_FALSE(Exists(path + ".damaged-3"));
}

// A missing file is created by loading, but a missing folder is not. The message is made up of a
// fixed heading, the path, the system's error text and advice for this particular error.
TEST_F(DataFileTest, CreateReportsAFileThatCannotBeWritten) {
    const std::string path = folder() + "NoSuchFolder/QERVO_2026.DAT";
    EXPECT_FALSE(DataFileLoad(path));
    EXPECT_EQ(messages_.texts(),
              std::vector<std::string>{"Data file creation fail\n" + path +
                                       ": No such file or directory. The folder is missing: check "
                                       "where the station is installed."});
}

// A rewrite behaves differently from an append here: an append brings a removed file back from
// memory, while a rewrite reports the failure and leaves the path empty.
TEST_F(DataFileTest, RewriteNeedsTheCurrentFileToExist) {
    const std::string path = YearlyDataPath(program_, 2026);
    ASSERT_TRUE(DataFileLoad(path));
    unlink(path.c_str());
    EXPECT_FALSE(DataFileRewrite());
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Data file open fail"});
    EXPECT_FALSE(Exists(path));
}

TEST_F(DataFileTest, PlainWriteTruncatesOrReportsOpenFail) {
    const std::string path = folder() + "saved.dat";
    // 1000 bytes are more than the 8 + 2 * 64 = 136 that follow, so anything left of the old
    // content would show up in the comparison.
    WriteBytes(path, std::string(1000, 'z'));
    const std::vector<TestRecord> two = Records(7, 9);
    ASSERT_TRUE(DataFileWrite(path, two.data(), 2));
    EXPECT_EQ(FileBytes(path), DataImage(two));
    // A null pointer is allowed when the count is 0 and gives a file with only the header.
    ASSERT_TRUE(DataFileWrite(path, nullptr, 0));
    EXPECT_EQ(FileBytes(path), DataImage({}));
    EXPECT_TRUE(messages_.texts().empty());

    EXPECT_FALSE(DataFileWrite(folder() + "missing/saved.dat", two.data(), 2));
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Data file open fail"});
}

TEST_F(DataFileTest, FirstTestOfAMonthReplacesTheSnapshotFolder) {
    settings_.autoMonthlyBackup = 1;
    const std::string backup = folder() + "AutoMonthlyBackup/";
    // The whole content of the snapshot folder is replaced, subfolders and read-only files
    // included, not just the snapshot of the month before.
    fs::create_directories(backup + "old/deeper");
    WriteBytes(backup + "QERVO_2026_02.dat", "february");
    WriteBytes(backup + "old/deeper/locked", "x");
    fs::permissions(backup + "old/deeper/locked", fs::perms::owner_read);
    SetClock(2026, 3, 1, 0, 0, 1);
    ASSERT_TRUE(DataFileLoad(YearlyDataPath(program_, 2026)));

    RecordStoreAppend(MakeRecord(1));
    EXPECT_EQ(FolderNames(backup), std::vector<std::string>{"QERVO_2026_03.dat"});
    // The snapshot is taken after the record has been stored, so the month's first test is already
    // in it.
    EXPECT_EQ(FileBytes(backup + "QERVO_2026_03.dat"), DataImage(Records(1, 2)));

    SetClock(2026, 3, 31, 23, 59, 59);
    RecordStoreAppend(MakeRecord(2));
    // Still March, so the snapshot keeps its single record while the yearly file goes on to two.
    EXPECT_EQ(FileBytes(backup + "QERVO_2026_03.dat"), DataImage(Records(1, 2)));
    EXPECT_EQ(FileBytes(YearlyDataPath(program_, 2026)), DataImage(Records(1, 3)));
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(DataFileTest, ASnapshotFolderKeptElsewhereThroughALinkStaysLinked) {
    settings_.autoMonthlyBackup = 1;
    const std::string elsewhere = folder() + "other-disk/snapshots/";
    fs::create_directories(elsewhere);
    WriteBytes(elsewhere + "QERVO_2026_02.dat", "february");
    // The fixture creates only the Data folder, so this name is still free for the link.
    fs::create_directory_symlink(elsewhere, folder() + "AutoMonthlyBackup");
    SetClock(2026, 3, 1, 0, 0, 1);
    ASSERT_TRUE(DataFileLoad(YearlyDataPath(program_, 2026)));

    RecordStoreAppend(MakeRecord(1));
    EXPECT_TRUE(fs::is_symlink(folder() + "AutoMonthlyBackup"));
    // The folder is emptied through the link: February is gone from the target, and the link
    // itself survives.
    EXPECT_EQ(FolderNames(elsewhere), std::vector<std::string>{"QERVO_2026_03.dat"});
    EXPECT_EQ(FileBytes(elsewhere + "QERVO_2026_03.dat"), DataImage(Records(1, 2)));
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(DataFileTest, SnapshotOnlyWhenEnabledAndItsFailureKeepsTheTest) {
    ASSERT_TRUE(DataFileLoad(YearlyDataPath(program_, 2026)));
    RecordStoreAppend(MakeRecord(1));
    // The switch is off by default, and then not even the folder is created.
    EXPECT_FALSE(Exists(folder() + "AutoMonthlyBackup"));

    // A file in the folder's place: the snapshot cannot be created.
    settings_.autoMonthlyBackup = 1;
    WriteBytes(folder() + "AutoMonthlyBackup", "in the way");
    // The returned index is 1 as usual: a failed snapshot is reported, but the record counts as
    // stored and is in the yearly file.
    EXPECT_EQ(RecordStoreAppend(MakeRecord(2)), 1);
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_EQ(
        messages_.texts()[0].rfind("Data file creation fail\n" + folder() + "AutoMonthlyBackup", 0),
        0u)
        << messages_.texts()[0];
    EXPECT_EQ(FileBytes(YearlyDataPath(program_, 2026)), DataImage(Records(1, 3)));
}

TEST_F(DataFileTest, YearEndsAfterTheFirstTestOfTheNewYear) {
    int yearEnded = 0;
    // Counts the signal and rolls over inside it, so the switch to the new file happens while the
    // append is still running.
    SetYearEndedHandler([&] {
        ++yearEnded;
        RecordStoreRollOver();
    });
    SetClock(2025, 12, 31, 23, 59, 59);
    ASSERT_TRUE(DataFileLoad(YearlyDataPath(program_, 2025)));
    RecordStoreAppend(MakeRecord(1));
    EXPECT_EQ(yearEnded, 0);
    EXPECT_FALSE(YearChanged());

    SetClock(2026, 1, 1, 0, 0, 5);
    // The year has changed as soon as the clock has, but the store stays on the 2025 file until a
    // record is appended.
    EXPECT_TRUE(YearChanged());
    // The first test of 2026 still goes into the 2025 file, and 1 is its index there. By the time
    // the call returns, the handler has already moved the store to the empty 2026 file.
    EXPECT_EQ(RecordStoreAppend(MakeRecord(2)), 1);
    EXPECT_EQ(yearEnded, 1);
    EXPECT_EQ(FileBytes(YearlyDataPath(program_, 2025)), DataImage(Records(1, 3)));
    EXPECT_EQ(FileBytes(YearlyDataPath(program_, 2026)), DataImage({}));
    EXPECT_EQ(store().path(), YearlyDataPath(program_, 2026));
    EXPECT_EQ(store().count(), 0);
    EXPECT_EQ(store().capacity(), 300);

    RecordStoreAppend(MakeRecord(3));
    // The store now belongs to 2026, so this append reports no further end of year.
    EXPECT_EQ(yearEnded, 1);
    EXPECT_EQ(FileBytes(YearlyDataPath(program_, 2026)), DataImage(Records(3, 4)));
}

TEST_F(DataFileTest, RollOverLoadsAnExistingNewYearFile) {
    WriteBytes(YearlyDataPath(program_, 2026), DataImage(Records(10, 13)));
    SetYearEndedHandler([this] { RecordStoreRollOver(); });
    SetClock(2025, 12, 30);
    ASSERT_TRUE(DataFileLoad(YearlyDataPath(program_, 2025)));
    SetClock(2026, 1, 2);
    RecordStoreAppend(MakeRecord(1));
    EXPECT_EQ(store().count(), 3);
    // An existing file is loaded, not emptied: 3 records plus 300 spare.
    EXPECT_EQ(store().capacity(), 303);
    RecordStoreAppend(MakeRecord(13));
    EXPECT_EQ(FileBytes(YearlyDataPath(program_, 2026)), DataImage(Records(10, 14)));
    // The record that set off the roll-over is in the old year's file and not among the three
    // loaded ones.
    EXPECT_EQ(FileBytes(YearlyDataPath(program_, 2025)), DataImage(Records(1, 2)));
}

TEST_F(DataFileTest, DeleteFolderTreeRemovesLinksButNotWhatTheyPointAt) {
    const std::string outside = folder() + "outside/";
    fs::create_directories(outside);
    WriteBytes(outside + "keep", "keep");
    const std::string tree = folder() + "tree/";
    fs::create_directories(tree + "a/b");
    WriteBytes(tree + "a/b/file", "x");
    WriteBytes(tree + "top", "y");
    fs::permissions(tree + "top", fs::perms::owner_read);
    // Without write permission on a/b an ordinary user cannot remove the file inside it, yet the
    // tree has to go.
    fs::permissions(tree + "a/b", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory_symlink(outside, tree + "a/link");

    EXPECT_TRUE(DeleteFolderTree(folder() + "tree"));
    EXPECT_FALSE(Exists(folder() + "tree"));
    EXPECT_EQ(FileBytes(outside + "keep"), "keep");
    // With the folder already gone, the call returns false.
    EXPECT_FALSE(DeleteFolderTree(folder() + "tree"));
}

TEST_F(DataFileTest, FreeDiskSpaceMeasuresTheDataFolderVolume) {
    EXPECT_GT(FreeDiskSpace(program_), 0u);
    // A folder that does not exist gives 0, so a caller cannot tell it from a full disk by the
    // number alone.
    EXPECT_EQ(FreeDiskSpace(ProgramFolder(folder() + "missing/")), 0u);
}

}  // namespace
