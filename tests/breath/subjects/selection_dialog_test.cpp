// The Breath selection dialog: a click chooses the subject shown on that row,
// whatever the order; closing it otherwise chooses nothing.
#include <gtest/gtest.h>

#include <QTest>

#include "breath/subjects/gls_list.h"
#include "breath/subjects/selection_dialog.h"
#include "tests/support/qt_app.h"

namespace {

class SelectionTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        for (int i = 0; i < 12; ++i) {
            table_.push_back(PlaceholderEntry(i));
        }
    }
    std::vector<BreathSubjectEntry> table_;
    BreathSortState sort_;
};

TEST_F(SelectionTest, AClickChoosesTheRowsSubjectAndCloses) {
    BreathSelectionDialog dialog(table_, sort_);
    dialog.show();
    EXPECT_EQ(dialog.list()->rowCount(), 12);
    EXPECT_EQ(dialog.list()->CellText(3, 0), "4");
    dialog.list()->selectRow(3);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedIndex(), 3);
    EXPECT_STREQ(dialog.selectedEntry().id, "ID3");
}

TEST_F(SelectionTest, SortingReordersTheTableAndTheChoiceFollowsIt) {
    sort_.ascending = false;  // every opening starts ascending
    BreathSelectionDialog dialog(table_, sort_);
    dialog.show();
    dialog.list()->header()->sectionClicked(1);  // first click: descending by ID
    EXPECT_FALSE(sort_.ascending);
    EXPECT_STREQ(table_[0].id, "ID9");
    EXPECT_EQ(table_[0].position, 9);  // positions are kept
    EXPECT_EQ(dialog.list()->CellText(0, 1), "ID9");
    EXPECT_EQ(dialog.result(), 0);  // rewriting the rows chose nothing
    dialog.list()->selectRow(0);
    EXPECT_EQ(dialog.selectedIndex(), 0);
    EXPECT_STREQ(dialog.selectedEntry().id, "ID9");
}

TEST_F(SelectionTest, EscapeChoosesNothing) {
    BreathSelectionDialog dialog(table_, sort_);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.selectedIndex(), -1);
}

}  // namespace
