/*
 * Drives a SelectionDialog over the station's subject table with mouse clicks, a key press and an
 * accessibility action, and checks what comes back: a table index, the entry at that index and the
 * finished result. Tests call Open() first, because List() and ChosenId() dereference the dialog
 * it creates. A clicked row is a shown position while selectedIndex() is a table position, so the
 * two part ways once a header click has sorted the list.
 */
#include "qervo/subjects/selection_dialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <memory>

#include "tests/qervo/subjects/subject_dialog_fixture.h"

namespace {

// dialog_ is a member of the derived class and is therefore destroyed before the base's station_,
// whose subject table it was given.
class SelectionDialogTest : public SubjectDialogTest {
  protected:
    void SetUp() override {
        SubjectDialogTest::SetUp();
        // Lands at table index 3, yet its name sorts ahead of ANYBODY, so the first sorted row
        // differs from the first table entry.
        subjects_.push_back(Subject("ID5", "ABE"));
    }
    SelectionDialog& Open() {
        dialog_ = std::make_unique<SelectionDialog>(station_.subjects());
        QObject::connect(dialog_.get(), &QDialog::finished,
                         [this](int result) { results_.push_back(result); });
        dialog_->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return *dialog_;
    }
    SubjectListView& List() const { return *dialog_->list(); }
    std::string ChosenId() const {
        // An ID may fill its field with no terminator, so the length is bounded by the field.
        const SubjectEntry& entry = dialog_->selectedEntry();
        return std::string(entry.id, strnlen(entry.id, sizeof entry.id));
    }

    std::unique_ptr<SelectionDialog> dialog_;
    // Keeps the results in a list, so a dialog that finished twice would fail the comparison with
    // a single value.
    std::vector<int> results_;
};

}  // namespace

TEST_F(SelectionDialogTest, TheFirstRowOfASortedListGivesTheSubjectItShows) {
    struct Case {
        std::int32_t ascendingBefore;  // the shared flag as another list left it
        const char* firstName;
        std::int32_t index;
        const char* id;
    };
    const Case cases[] = {
        {0, "ABE", 3, "ID5"},  // names ascending: ABE, ANYBODY, Alice, Bob
        {1, "Bob", 2, "abc"},  // the flag flips to descending
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstName);
        // Both cases run in one fixture; without this the second would still hold the first one's
        // Accepted.
        results_.clear();
        station_.subjects().sortState() = {
            1, c.ascendingBefore};  // the column resets on opening, the flag not
        Open();
        EXPECT_EQ(ShownColumn(List(), 0), (std::vector<std::string>{"NONE", "ID1", "abc", "ID5"}));
        ClickHeader(List(), 1);
        EXPECT_EQ(station_.subjects().sortState().subjectSortAscending,
                  c.ascendingBefore == 0 ? 1 : 0);
        ASSERT_EQ(List().CellText(0, 1).toStdString(), c.firstName);
        EXPECT_TRUE(dialog_->isVisible());  // sorting chooses nothing

        ClickRow(List(), 0);
        EXPECT_EQ(dialog_->selectedIndex(), c.index);
        EXPECT_EQ(ChosenId(), c.id);
        EXPECT_FALSE(dialog_->isVisible());
        EXPECT_EQ(results_, std::vector<int>{QDialog::Accepted});
    }
}

TEST_F(SelectionDialogTest, ThePlaceholderRowGivesNone) {
    Open();
    ClickRow(List(), 0);
    EXPECT_EQ(dialog_->selectedIndex(), 0);
    EXPECT_EQ(ChosenId(), "NONE");
    EXPECT_EQ(results_, std::vector<int>{QDialog::Accepted});
}

TEST_F(SelectionDialogTest, EscChoosesNothing) {
    Open();
    List().setFocus();  // the list taking the focus makes a row current, not chosen
    // Runs the event loop briefly, so a close set off by the focus change would show before the
    // check.
    QTest::qWait(10);
    EXPECT_TRUE(dialog_->isVisible());
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_EQ(dialog_->selectedIndex(), -1);
    EXPECT_EQ(ChosenId(), "");
    EXPECT_EQ(results_, std::vector<int>{QDialog::Rejected});
    EXPECT_EQ(subjects_.size(), 4u);
}

TEST_F(SelectionDialogTest, ARowChosenThroughAccessibilityCloses) {
    Open();
    EXPECT_FALSE(List().accessibleName().isEmpty());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&List());
    ASSERT_NE(list->tableInterface(), nullptr);
    // The list is unsorted here, so row 2 is table index 2, "abc". Column 1 is the name cell:
    // acting on it chooses the row just as the ID cell would.
    QAccessibleInterface* cell = list->tableInterface()->cellAt(2, 1);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->tableCellInterface(), nullptr);
    cell->tableCellInterface()->table();  // the cell belongs to the list
    ASSERT_NE(cell->actionInterface(), nullptr);
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(dialog_->selectedIndex(), 2);
    EXPECT_EQ(ChosenId(), "abc");
}
