// The measure dialog's list over a table of stored tests: the chosen
// subject's tests, newest first, with the level and unit names the station
// shows at the end of a test.
#include <gtest/gtest.h>

#include <filesystem>

#include "breath/measure/breath_test_texts.h"
#include "breath/measure/measure_dialog.h"
#include "breath/station/breath_station.h"
#include "breath/store/breath_test_file.h"
#include "platform/clock.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// Builds test records in memory and checks how they read on screen, first as the texts made
// straight from one record, then as rows of the measure dialog. For the dialog, the fixture saves
// a table to the 2026 file, loads the station from it and only then builds the dialog on that
// station. Choosing a subject refills the list, which is read back cell by cell.
BreathTestRecord Stored(const char* id, std::int64_t time, std::uint8_t mode, std::uint8_t level,
                        std::uint8_t unit, float value, const char* photo = "") {
    BreathTestRecord record{};
    SetEntryText(record.id, sizeof record.id, id);
    // Choose builds its name the same way, so "ID1" goes with "NID1" both in the table and in the
    // chosen entry.
    SetEntryText(record.name, sizeof record.name, std::string("N") + id);
    record.testTime = time;
    record.mode = mode;
    record.level = level;
    record.unitCode = unit;
    record.value = value;
    // Fixed for every record, so columns 7 and 8 can be expected as "0.050" and "0.200" in each
    // case.
    record.lowThreshold = 0.05f;
    record.highThreshold = 0.2f;
    SetEntryText(record.photoName, sizeof record.photoName, photo);
    record.photoFlag = photo[0] != '\0' ? 1 : 0;
    return record;
}

constexpr std::int64_t kMorning = 1781766000;  // 2026-06-18 07:00:00 UTC

TEST(BreathTestTexts, LevelsUnitsAndMissingSampleTimes) {
    struct Case {
        BreathTestRecord record;
        const char* result;
        const char* mode;
        const char* date;
        const char* time;
    };
    // Fast mode shows a word for the level, 0, 1 or 2, while Normal mode shows the value with
    // three decimals and the unit of its code, so 0.045 with unit 0 reads "0.045 %BAC". The last
    // case differs from the one before only in its time, which turns both date and time into "--".
    const Case cases[] = {
        {Stored("A", kMorning, kBreathFastMode, 0, 1, 0.01f), "0", "Fast", "26/06/18", "07:00:00"},
        {Stored("A", kMorning, kBreathFastMode, 1, 1, 0.1f), "Low", "Fast", "26/06/18", "07:00:00"},
        {Stored("A", kMorning, kBreathFastMode, 2, 1, 0.3f), "Hi", "Fast", "26/06/18", "07:00:00"},
        {Stored("A", kMorning, kBreathNormalMode, 0, 0, 0.045f), "0.045 %BAC", "Normal", "26/06/18",
         "07:00:00"},
        {Stored("A", kMorning, kBreathNormalMode, 0, 1, 0.1f), "0.100 mg/l", "Normal", "26/06/18",
         "07:00:00"},
        {Stored("A", kMorning, kBreathNormalMode, 0, 2, 0.2f), "0.200 g/l", "Normal", "26/06/18",
         "07:00:00"},
        {Stored("A", kNoBreathSampleTime, kBreathNormalMode, 0, 2, 0.2f), "0.200 g/l", "Normal",
         "--", "--"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> row = BreathRowTexts(c.record, 7);
        // Asserted rather than expected, because the checks below index up to row[8].
        ASSERT_EQ(row.size(), static_cast<std::size_t>(kBreathListColumns));
        EXPECT_EQ(row[0], "7");
        EXPECT_EQ(row[3], c.result);
        EXPECT_EQ(row[4], c.date);
        EXPECT_EQ(row[5], c.time);
        EXPECT_EQ(row[6], c.mode);
        EXPECT_EQ(row[7], "0.050");
        EXPECT_EQ(row[8], "0.200");
    }
}

class MeasureListTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        SetClockForTesting([] { return std::time_t{kMorning + 3600}; });
        std::filesystem::create_directories(base_.path() + "Data");
        // The file runs oldest first with ID2 between tests of ID1, so a list in file order or
        // with the wrong subject's row would show.
        const std::vector<BreathTestRecord> table = {
            Stored("ID1", kMorning, kBreathFastMode, 0, 1, 0.01f, "NID1_a.bmp"),
            Stored("ID2", kMorning + 60, kBreathNormalMode, 0, 0, 0.045f),
            Stored("ID1", kMorning + 120, kBreathFastMode, 2, 1, 0.3f),
            Stored("ID1", kMorning + 180, kBreathNormalMode, 0, 2, 0.2f),
        };
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        ASSERT_TRUE(SaveBreathFile(station_->testsPath(2026), table).ok());
        ASSERT_TRUE(LoadStationTests(*station_).empty());
        dialog_ = std::make_unique<BreathMeasureDialog>(*station_, QFont());
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    void Choose(const char* id) {
        BreathSubjectEntry entry{};
        SetEntryText(entry.id, sizeof entry.id, id);
        SetEntryText(entry.name, sizeof entry.name, std::string("N") + id);
        dialog_->SubjectChosen(&entry);
    }

    ScratchFolder base_;
    std::unique_ptr<BreathStation> station_;
    // Declared after the station so that it is destroyed first, since it was built on a reference
    // to it.
    std::unique_ptr<BreathMeasureDialog> dialog_;
};

TEST_F(MeasureListTest, TheChosenSubjectsTestsNewestFirst) {
    EXPECT_EQ(dialog_->listRows(), 0);
    Choose("ID1");
    ASSERT_EQ(dialog_->listRows(), 3);
    // ID1's tests lie 180, 120 and 0 seconds after 07:00, and the one left out at 07:01 is ID2's.
    const char* results[] = {"0.200 g/l", "Hi", "0"};
    const char* times[] = {"07:03:00", "07:02:00", "07:00:00"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dialog_->listText(row, 0), QString::number(row + 1));
        EXPECT_EQ(dialog_->listText(row, 1), "ID1");
        EXPECT_EQ(dialog_->listText(row, 3), results[row]);
        EXPECT_EQ(dialog_->listText(row, 5), times[row]);
    }
    EXPECT_EQ(dialog_->listText(2, 9), "NID1_a.bmp");
    Choose("ID2");
    ASSERT_EQ(dialog_->listRows(), 1);
    EXPECT_EQ(dialog_->listText(0, 3), "0.045 %BAC");
    Choose("NOBODY");
    EXPECT_EQ(dialog_->listRows(), 0);
}

}  // namespace
