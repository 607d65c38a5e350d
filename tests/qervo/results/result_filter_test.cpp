// The result dialog's filters over a file of tests from 2016/03/01 to 2016/03/05.
#include <gtest/gtest.h>

#include "qervo/results/result_filter.h"
#include "tests/qervo/results/result_fixture.h"

using namespace result_test;

namespace {

// One row of the table: the state to put the controls in, then the messages and list rows expected
// after OK. The rows are aggregates, filled by position, so a field added or moved here shifts the
// values of each row below.
struct FilterCase {
    const char* name;
    bool allPeriod;
    QDate from, to;
    bool allIds;
    const char* id;
    bool allLevels;
    int radio;  // -1 none; 0 Normal all, 1 range, 2 Fast all, 3 verdict
    // Typed into the bound fields as they stand, so a case can hold text that is no clean number.
    const char* low;
    const char* high;
    // Index in the verdict combo, which the filter compares with a Fast record's verdict: 1 lists
    // records 6 and 3, 0 lists record 1. Without the verdict radio it has no effect, as the case
    // with radio -1 and verdict 1 shows.
    int verdict;
    std::vector<std::string> messages;
    std::vector<int> rows;  // record indexes, top row first
};

// Must stay above the table: objects of one source file are initialized in the order of their
// definition, and the table copies these dates. The first and the last are the days of the March
// file's oldest and newest test.
const QDate kMar1(2016, 3, 1), kMar2(2016, 3, 2), kMar3(2016, 3, 3), kMar4(2016, 3, 4),
    kMar5(2016, 3, 5);

// The rows are worked out by hand from MarchRecords(). The range 0.050 to 0.080, for example,
// takes records 0, 2 and 7 (0.050, 0.080, 0.065) and leaves out 4 (0.0499) and 5 (0.0801).
// RefusedFilterKeepsTheList takes the ABC case by its index 6, so new cases belong after it.
const FilterCase kFilterCases[] = {
    {"everything, newest first",
     true,
     kMar1,
     kMar5,
     true,
     "",
     true,
     -1,
     "",
     "",
     0,
     {},
     {7, 6, 5, 4, 3, 2, 1, 0}},
    {"one day at any time of day",
     false,
     kMar2,
     kMar2,
     true,
     "",
     true,
     -1,
     "",
     "",
     0,
     {},
     {4, 3, 2}},
    {"first and last day included", false, kMar1, kMar1, true, "", true, -1, "", "", 0, {}, {1, 0}},
    {"from after to lists nothing, silently",
     false,
     kMar3,
     kMar2,
     true,
     "",
     true,
     -1,
     "",
     "",
     0,
     {},
     {}},
    {"an unregistered ID (case counts)",
     true,
     kMar1,
     kMar5,
     false,
     "abc",
     true,
     -1,
     "",
     "",
     0,
     {"Not a valid ID"},
     {7, 6, 5, 4, 3, 2, 1, 0}},
    {"a registered ID without tests",
     true,
     kMar1,
     kMar5,
     false,
     "JKL",
     true,
     -1,
     "",
     "",
     0,
     {},
     {}},
    {"an ID", true, kMar1, kMar5, false, "ABC", true, -1, "", "", 0, {}, {7, 4, 2, 0}},
    {"an ID typed while All stays checked",
     true,
     kMar1,
     kMar5,
     true,
     "ABC",
     true,
     -1,
     "",
     "",
     0,
     {},
     {7, 6, 5, 4, 3, 2, 1, 0}},
    {"value range, both bounds included",
     true,
     kMar1,
     kMar5,
     true,
     "",
     false,
     1,
     "0.050",
     "0.080",
     0,
     {},
     {7, 2, 0}},
    {"value bounds read from their leading number",
     true,
     kMar1,
     kMar5,
     true,
     "",
     false,
     1,
     " 0.05mg",
     "0.08000000001",
     0,
     {},
     {7, 2, 0}},
    {"value bounds that are no numbers read as 0",
     true,
     kMar1,
     kMar5,
     true,
     "",
     false,
     1,
     "x",
     "",
     0,
     {},
     {}},
    {"every Normal test", true, kMar1, kMar5, true, "", false, 0, "", "", 0, {}, {7, 5, 4, 2, 0}},
    {"every Fast test", true, kMar1, kMar5, true, "", false, 2, "", "", 0, {}, {6, 3, 1}},
    {"Fast verdict >0.30", true, kMar1, kMar5, true, "", false, 3, "", "", 1, {}, {6, 3}},
    {"Fast verdict 0.00", true, kMar1, kMar5, true, "", false, 3, "", "", 0, {}, {1}},
    {"level All unchecked without a radio: no level filter",
     true,
     kMar1,
     kMar5,
     true,
     "",
     false,
     -1,
     "",
     "",
     1,
     {},
     {7, 6, 5, 4, 3, 2, 1, 0}},
    {"period, ID and verdict together",
     false,
     kMar2,
     kMar4,
     false,
     "DEF",
     false,
     3,
     "",
     "",
     1,
     {},
     {6, 3}},
};

class ResultFilterTable : public ResultDialogTest {
  protected:
    // The order matters because the controls change each other. A new date sets or clears the
    // period's All box, so that box follows the dates. A chosen radio unchecks the levels' All
    // box, and checking that box empties the bounds, so the steps go radio, box, bounds.
    void SetControls(const FilterCase& c) {
        control<QDateEdit>(kResultFromPicker)->setDate(c.from);
        control<QDateEdit>(kResultToPicker)->setDate(c.to);
        control<QCheckBox>(kResultAllPeriodCheck)->setChecked(c.allPeriod);
        control<QLineEdit>(kResultIdEdit)->setText(QString::fromLatin1(c.id));
        control<QCheckBox>(kResultAllIdsCheck)->setChecked(c.allIds);
        // With -1 no radio is touched, which leaves them as the load set them.
        if (c.radio >= 0) {
            // Same order as the numbers of FilterCase::radio: 1, for example, picks the Normal
            // range radio.
            const int radios[] = {kResultNormalAllRadio, kResultNormalRangeRadio,
                                  kResultFastAllRadio, kResultFastVerdictRadio};
            control<QRadioButton>(radios[c.radio])->setChecked(true);
        }
        control<QCheckBox>(kResultAllLevelsCheck)->setChecked(c.allLevels);
        control<QLineEdit>(kResultLowEdit)->setText(QString::fromLatin1(c.low));
        control<QLineEdit>(kResultHighEdit)->setText(QString::fromLatin1(c.high));
        control<QComboBox>(kResultVerdictCombo)->setCurrentIndex(c.verdict);
    }
};

}  // namespace

TEST_F(ResultFilterTable, EveryRuleAndMessage) {
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dialog->LoadFile(marchPath));  // every load resets the filter
        // Drops what the case before reported, so that the comparison sees this case's messages
        // alone.
        messages.clear();
        SetControls(c);
        Click(kResultOkButton);
        EXPECT_EQ(messages.texts(), c.messages);
        EXPECT_EQ(Rows(), c.rows);
    }
}

TEST_F(ResultFilterTable, PeriodOutsideTheFileIsRefused) {
    // The pickers put such dates back themselves; the reading refuses them anyway.
    const FileDates march{{2016, 3, 1}, {2016, 3, 5}};
    // Calls ReadFilter() directly, since the dialog's pickers could not hold these dates. Each
    // step puts one end of the period a single day outside the file.
    FilterControls controls;
    controls.allPeriod = false;
    // 2016 is a leap year, so this is the day right before the first test.
    controls.from = {2016, 2, 29};
    controls.to = {2016, 3, 5};
    EXPECT_EQ(ReadFilter(controls, march, Subjects()).message, "Invalid sorting start time");
    // The start is valid again, so the next refusal can come only from the end, one day after the
    // last test.
    controls.from = {2016, 3, 1};
    controls.to = {2016, 3, 6};
    EXPECT_EQ(ReadFilter(controls, march, Subjects()).message, "Invalid sorting end time");
    // Both ends on the file's own first and last day are accepted: the limits belong to the
    // period.
    controls.to = {2016, 3, 5};
    EXPECT_TRUE(ReadFilter(controls, march, Subjects()).ok);
}

TEST_F(ResultFilterTable, RefusedFilterKeepsTheList) {
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    SetControls(kFilterCases[6]);  // ID ABC
    Click(kResultOkButton);
    ASSERT_EQ(Rows(), (std::vector<int>{7, 4, 2, 0}));
    // No entry of Subjects() has this ID, so OK refuses the filter. The four ABC rows must stay,
    // not the whole file and not an empty list.
    control<QLineEdit>(kResultIdEdit)->setText("NOBODY");
    Click(kResultOkButton);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Not a valid ID"});
    EXPECT_EQ(Rows(), (std::vector<int>{7, 4, 2, 0}));
}

TEST_F(ResultFilterTable, PickersAreClampedToTheFileAndAllFollows) {
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    auto* all = control<QCheckBox>(kResultAllPeriodCheck);
    auto* from = control<QDateEdit>(kResultFromPicker);
    auto* to = control<QDateEdit>(kResultToPicker);
    EXPECT_EQ(from->date(), kMar1);
    EXPECT_EQ(to->date(), kMar5);

    // The period no longer covers the whole file, so All goes off.
    to->setDate(kMar3);
    EXPECT_FALSE(all->isChecked());
    from->setDate(QDate(2016, 2, 20));  // before the first test: back to it
    EXPECT_EQ(from->date(), kMar1);
    // The start is back on the first day, but the end is still March 3, so the period remains a
    // part of the file.
    EXPECT_FALSE(all->isChecked());
    to->setDate(QDate(2016, 4, 1));  // after the last test: back to it, the whole file again
    EXPECT_EQ(to->date(), kMar5);
    EXPECT_TRUE(all->isChecked());

    // Narrows the period first, which unchecks All; the click below then turns it on and not off.
    to->setDate(kMar2);
    Click(kResultAllPeriodCheck);  // All checked by the operator: the whole file
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(from->date(), kMar1);
    EXPECT_EQ(to->date(), kMar5);
}

TEST_F(ResultFilterTable, CheckBoxesAndRadiosClearEachOther) {
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    auto* levels = control<QCheckBox>(kResultAllLevelsCheck);
    // Filled in beforehand, so that the empty field at the end shows that All cleared it.
    control<QLineEdit>(kResultLowEdit)->setText("1");
    Click(kResultNormalRangeRadio);
    EXPECT_FALSE(levels->isChecked());
    Click(kResultAllLevelsCheck);
    EXPECT_TRUE(levels->isChecked());
    EXPECT_FALSE(control<QRadioButton>(kResultNormalRangeRadio)->isChecked());
    EXPECT_TRUE(control<QLineEdit>(kResultLowEdit)->text().isEmpty());

    // The selection dialog's choice unchecks All; All checked again clears the ID.
    dialog->SetChosenId("DEF");
    EXPECT_FALSE(control<QCheckBox>(kResultAllIdsCheck)->isChecked());
    Click(kResultOkButton);
    EXPECT_EQ(Rows(), (std::vector<int>{6, 3, 1}));
    Click(kResultAllIdsCheck);
    EXPECT_TRUE(control<QLineEdit>(kResultIdEdit)->text().isEmpty());
}

TEST_F(ResultFilterTable, ChosenRowGivesItsPhotoPath) {
    ASSERT_TRUE(dialog->LoadFile(marchPath));
    std::vector<QString> paths;
    QObject::connect(dialog.get(), &ResultDialog::PhotoRequested,
                     [&](const QString& path) { paths.push_back(path); });
    // Row 0 is the newest test, record 7, and row 1 is record 6.
    dialog->list()->selectRow(0);  // ABC with a photo
    dialog->list()->selectRow(1);  // DEF without one
    ASSERT_EQ(paths.size(), 2u);
    // The time in the file name is the test's own, 2016/03/05 23:00:00.
    EXPECT_EQ(paths[0].toStdString(), folder.path() + "Photo/ABC/ABC_20160305_230000.jpg");
    // Without a photo the path ends at the ID's folder.
    EXPECT_EQ(paths[1].toStdString(), folder.path() + "Photo/DEF/");

    // The folder and the file name's ID part follow the photo folder rule, so
    // an ID no folder could be named after still finds its photo, inside Photo.
    const std::int64_t time = At(2016, 3, 5, 23, 0, 0);
    // The Photo folder is looked for beside a data folder; a file in a folder of another name
    // gives the text NULL, even for a record with a photo.
    EXPECT_EQ(PhotoPathFor("/srv/results/MARCH.DAT", Normal("ABC", 0.1f, time, true)), "NULL");
    // Escaped, the two dots are a plain folder name and no step up to the parent folder.
    EXPECT_EQ(PhotoPathFor("/srv/data/MARCH.DAT", Normal("..", 0.1f, time, true)),
              "/srv/Photo/%2E%2E/%2E%2E_20160305_230000.jpg");
    EXPECT_EQ(PhotoPathFor("/srv/data/MARCH.DAT", Normal("A/B", 0.1f, time, true)),
              "/srv/Photo/A%2FB/A%2FB_20160305_230000.jpg");
    // The data folder's name is matched without regard to case.
    EXPECT_EQ(PhotoPathFor("/srv/DATA/MARCH.DAT", Normal("A/B", 0.1f, time, false)),
              "/srv/Photo/A%2FB/");
}
