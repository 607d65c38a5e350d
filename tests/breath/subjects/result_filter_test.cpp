// The result dialog over a table of stored tests: the period's edges, the ID,
// each level of each mode, each unit, applied with "O.K"; another data file
// shown with "Data File".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <filesystem>

#include "breath/station/breath_station.h"
#include "breath/store/breath_test_file.h"
#include "breath/subjects/result_dialog.h"
#include "platform/clock.h"
#include "resources/breath/dialogs/result_dialog_table.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// Seconds since 1970 of a UTC moment (the tests run with TZ=UTC).
std::int64_t At(int month, int day, int hour, int minute, int second) {
    std::tm moment{};
    // tm_year counts from 1900 and tm_mon from 0. The year is fixed, so a test that needs another
    // year shifts the result by whole days.
    moment.tm_year = 2026 - 1900;
    moment.tm_mon = month - 1;
    moment.tm_mday = day;
    moment.tm_hour = hour;
    moment.tm_min = minute;
    moment.tm_sec = second;
    // timegm reads the fields as UTC whatever the local zone is, so it adds no daylight saving
    // shift.
    return timegm(&moment);
}

// A Fast test carries its result in level; value stays 0 from the initialisation.
BreathTestRecord Fast(const char* id, std::int64_t time, std::uint8_t level) {
    BreathTestRecord record{};
    SetEntryText(record.id, sizeof record.id, id);
    record.testTime = time;
    record.mode = kBreathFastMode;
    record.level = level;
    record.unitCode = 1;
    return record;
}

// A Normal test carries value and unit, and its level stays 0. That is also the number of the
// lowest Fast level, so a level filter has to look at the mode as well.
BreathTestRecord Normal(const char* id, std::int64_t time, float value, std::uint8_t unit) {
    BreathTestRecord record{};
    SetEntryText(record.id, sizeof record.id, id);
    record.testTime = time;
    record.mode = kBreathNormalMode;
    record.value = value;
    record.unitCode = unit;
    return record;
}

// Each test's "Result" text tells it apart.
const std::vector<BreathTestRecord> kTable = {
    Fast("ID1", At(3, 1, 8, 0, 0), 0),               // "0"
    Normal("ID2", At(3, 1, 23, 59, 59), 0.045f, 0),  // "0.045 %BAC"
    Fast("ID1", At(3, 2, 0, 0, 0), 1),               // "Low"
    Normal("ID3", At(3, 5, 12, 0, 0), 0.1f, 1),      // "0.100 mg/l"
    Fast("ID1", At(3, 9, 10, 0, 0), 2),              // "Hi"
    Normal("ID2", At(3, 10, 23, 59, 59), 0.2f, 2),   // "0.200 g/l"
    Normal("ID3", kNoBreathSampleTime, 0.3f, 2),     // "0.300 g/l"
};

// One setting of all the filter controls. Empty fields stand for the opening state and are written
// out too, because the cases share one dialog and would otherwise inherit the previous case's
// choices.
struct FilterCase {
    const char* name;
    QDate from;  // null: as the file opened
    QDate to;
    const char* id;  // nullptr: All
    int radio;       // 0: none checked
    const char* low;
    const char* high;
    int fastLevel;
    QStringList results;  // newest first
};

class ResultFilterTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        // Fixes the current year at 2026, so the station loads the file written below in whatever
        // year the tests run. It has to be set before the station exists.
        SetClockForTesting([] { return std::time_t{At(6, 18, 12, 0, 0)}; });
        std::filesystem::create_directories(base_.path() + "Data");
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        // Write, load, then build: the dialog lists the tests the station has already loaded, so
        // it comes last.
        ASSERT_TRUE(SaveBreathFile(station_->testsPath(2026), kTable).ok());
        ASSERT_TRUE(LoadStationTests(*station_).empty());
        dialog_ = std::make_unique<BreathResultDialog>(*station_);
    }
    // The clock replacement outlives the fixture, so it is taken back for the tests that follow.
    void TearDown() override { SetClockForTesting(nullptr); }

    // Yields null when the control has another type than the one asked for.
    template <class Control>
    Control* Get(int id) {
        return qobject_cast<Control*>(dialog_->control(id));
    }

    QStringList Results() {
        QStringList results;
        for (int row = 0; row < dialog_->rowCount(); ++row) {
            // Column 3 is "Result". The texts in kTable are all different, so this list shows both
            // which tests are listed and in what order.
            results << dialog_->cellText(row, 3);
        }
        return results;
    }

    ScratchFolder base_;
    std::unique_ptr<BreathStation> station_;
    std::unique_ptr<BreathResultDialog> dialog_;
};

TEST_F(ResultFilterTest, OkAppliesPeriodIdAndLevelByMode) {
    // kTable in reverse. The test stored with kNoBreathSampleTime comes first here, and in the
    // cases below it appears only while the period is the one the file opened with: "last day"
    // ends on the same date but does not list it.
    const QStringList all = {"0.300 g/l", "0.200 g/l",  "Hi", "0.100 mg/l",
                             "Low",       "0.045 %BAC", "0"};
    // Both ends of a period count in full: 1 March includes the test at 23:59:59 but not the one a
    // second later at midnight. Range bounds count as well, and 0.1f is slightly above the double
    // 0.1, so the upper edge holds only if the comparison allows for float precision. A start
    // after the end gives an empty list, not swapped dates.
    const FilterCase cases[] = {
        {"whole file", {}, {}, nullptr, 0, "", "", 0, all},
        {"first day, to its last second",
         QDate(2026, 3, 1),
         QDate(2026, 3, 1),
         nullptr,
         0,
         "",
         "",
         0,
         {"0.045 %BAC", "0"}},
        {"from midnight",
         QDate(2026, 3, 2),
         QDate(2026, 3, 9),
         nullptr,
         0,
         "",
         "",
         0,
         {"Hi", "0.100 mg/l", "Low"}},
        {"last day", QDate(2026, 3, 10), QDate(2026, 3, 10), nullptr, 0, "", "", 0, {"0.200 g/l"}},
        {"from after to", QDate(2026, 3, 9), QDate(2026, 3, 2), nullptr, 0, "", "", 0, {}},
        {"one ID", {}, {}, "ID2", 0, "", "", 0, {"0.200 g/l", "0.045 %BAC"}},
        {"Normal, all",
         {},
         {},
         nullptr,
         kBreathResultNormalAllRadio,
         "",
         "",
         0,
         {"0.300 g/l", "0.200 g/l", "0.100 mg/l", "0.045 %BAC"}},
        {"Normal range, edges in",
         {},
         {},
         nullptr,
         kBreathResultNormalRangeRadio,
         "0.045",
         "0.1",
         0,
         {"0.100 mg/l", "0.045 %BAC"}},
        {"Fast, all", {}, {}, nullptr, kBreathResultFastAllRadio, "", "", 0, {"Hi", "Low", "0"}},
        {"Fast level 0", {}, {}, nullptr, kBreathResultFastLevelRadio, "", "", 0, {"0"}},
        {"Fast level Low", {}, {}, nullptr, kBreathResultFastLevelRadio, "", "", 1, {"Low"}},
        {"Fast level Hi", {}, {}, "ID1", kBreathResultFastLevelRadio, "", "", 2, {"Hi"}},
    };
    EXPECT_EQ(Results(), all);
    // The period opens on the days of the oldest and newest timed tests; the test without a time
    // does not stretch it.
    EXPECT_EQ(Get<QDateEdit>(kBreathResultFromDate)->date(), QDate(2026, 3, 1));
    EXPECT_EQ(Get<QDateEdit>(kBreathResultToDate)->date(), QDate(2026, 3, 10));
    // The seven tests belong to three subjects, and each ID is offered once.
    EXPECT_EQ(Get<QComboBox>(kBreathResultIdCombo)->count(), 3);
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the controls are touched, to show below that changing them alone filters
        // nothing.
        const QStringList before = Results();
        // A null date is set back to the file's own first or last day, which undoes the period of
        // the case before.
        Get<QDateEdit>(kBreathResultFromDate)
            ->setDate(c.from.isNull() ? QDate(2026, 3, 1) : c.from);
        Get<QDateEdit>(kBreathResultToDate)->setDate(c.to.isNull() ? QDate(2026, 3, 10) : c.to);
        Get<QCheckBox>(kBreathResultAllIdsCheck)->setChecked(c.id == nullptr);
        if (c.id != nullptr) {
            Get<QComboBox>(kBreathResultIdCombo)->setCurrentText(c.id);
        }
        for (int radio : {kBreathResultNormalAllRadio, kBreathResultNormalRangeRadio,
                          kBreathResultFastAllRadio, kBreathResultFastLevelRadio}) {
            // Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity
            // is lifted while the state is set. Without this, a case with radio 0 would keep the
            // previous case's choice.
            Get<QRadioButton>(radio)->setAutoExclusive(false);
            Get<QRadioButton>(radio)->setChecked(radio == c.radio);
            Get<QRadioButton>(radio)->setAutoExclusive(true);
        }
        Get<QLineEdit>(kBreathResultLowEdit)->setText(c.low);
        Get<QLineEdit>(kBreathResultHighEdit)->setText(c.high);
        // The combo's index is the stored level: 0 is "0", 1 is "Low" and 2 is "Hi".
        Get<QComboBox>(kBreathResultFastLevelCombo)->setCurrentIndex(c.fastLevel);
        EXPECT_EQ(Results(), before) << "the list changed before O.K";
        qobject_cast<QPushButton*>(dialog_->control(kBreathResultOkButton))->click();
        EXPECT_EQ(Results(), c.results);
    }
}

TEST_F(ResultFilterTest, DataFileShowsAnotherFileAndRefusesABrokenOne) {
    const std::string other = base_.path() + "Data/BREATH_2025.DAT";
    // 2025 has 365 days, so taking that many from 2 January 2026 gives 2 January 2025, the date
    // expected below.
    ASSERT_TRUE(SaveBreathFile(other, std::vector<BreathTestRecord>{Fast(
                                          "OLD", At(1, 2, 3, 4, 5) - 365 * 86400, 2)})
                    .ok());
    // Connected before the first load, so no signal is missed. Each result is removed with
    // takeFirst, which leaves the spy empty for the next wait.
    QSignalSpy shown(dialog_.get(), &BreathResultDialog::dataFileShown);
    dialog_->ShowDataFile(QString::fromStdString(other));
    // The file is shown later from the event loop. wait() sees only signals sent after it was
    // called, so one sent inside ShowDataFile would make this time out.
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_TRUE(shown.takeFirst().at(0).toBool());
    EXPECT_EQ(dialog_->shownPath(), other);
    ASSERT_EQ(dialog_->rowCount(), 1);
    EXPECT_EQ(dialog_->cellText(0, 1), "OLD");
    EXPECT_EQ(Get<QDateEdit>(kBreathResultFromDate)->date(), QDate(2025, 1, 2));

    // A file shorter than its header is refused; the list stays as it was.
    const std::string broken = base_.path() + "Data/BREATH_2024.DAT";
    // Starts from a valid file and cuts it to 3 bytes, so its length is the one thing wrong with
    // it.
    std::filesystem::copy_file(other, broken);
    std::filesystem::resize_file(broken, 3);
    dialog_->ShowDataFile(QString::fromStdString(broken));
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_FALSE(shown.takeFirst().at(0).toBool());
    EXPECT_EQ(dialog_->shownPath(), other);
    EXPECT_EQ(dialog_->rowCount(), 1);

    // The station's own file again.
    dialog_->ShowDataFile(QString::fromStdString(station_->testsPath(2026)));
    // Checked without waiting: for the station's own path the rows are in place when ShowDataFile
    // returns.
    EXPECT_EQ(dialog_->rowCount(), static_cast<int>(kTable.size()));
}

QString PdfText(const std::string& pdf) {
    QProcess process;
    // "-" sends the text to standard output, and -layout keeps the columns of a printed row on one
    // line, which the patterns in the test rely on. If the tool fails the text is empty and the
    // searches for expected text fail.
    process.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(ResultFilterTest, PrinterPrintsTheListedTestsReadBackWithPoppler) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    // Narrows the list to the two ID2 tests, so the page can show that printing follows the filter
    // and not the whole file.
    Get<QCheckBox>(kBreathResultAllIdsCheck)->setChecked(false);
    Get<QComboBox>(kBreathResultIdCombo)->setCurrentText("ID2");
    dialog_->ApplyFilter();
    const std::string pdf = base_.path() + "list.pdf";
    QPrinter printer(QPrinter::HighResolution);
    // Writing to a PDF file needs no printer on the machine.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageOrientation(QPageLayout::Landscape);
    QSignalSpy ended(dialog_.get(), &BreathResultDialog::printEnded);
    dialog_->PrintTo(&printer);
    // The signal may come during PrintTo or later. The spy is looked at first because wait() would
    // miss one that has already arrived.
    ASSERT_TRUE(!ended.isEmpty() || ended.wait(30000));
    ASSERT_TRUE(ended.front().front().toBool());

    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QString::fromStdString("Breath -" + station_->testsPath(2026))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("ID +Name +Result +Date +Time +Mode +Low +Hi")))
        << text.toStdString();
    // The listed tests, newest first, and no other.
    const qsizetype newer = text.indexOf(QRegularExpression("ID2 +0.200 g/l +26/03/10 +23:59:59"));
    const qsizetype older = text.indexOf(QRegularExpression("ID2 +0.045 %BAC +26/03/01 +23:59:59"));
    // indexOf gives -1 for a missing row. With the first at 0 or above and the second after it,
    // both rows are present and in order.
    EXPECT_GE(newer, 0) << text.toStdString();
    EXPECT_GT(older, newer) << text.toStdString();
    EXPECT_FALSE(text.contains("ID1")) << text.toStdString();
}

}  // namespace
