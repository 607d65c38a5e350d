/*
 * Checks the byte order of subject entries and how SubjectListView shows, sorts, adds and removes
 * them over a SubjectTable. A shown row maps to a table index, so sorting rearranges the rows and
 * leaves the table in its own order. The sort column and direction sit in the table's sort state,
 * which views on the same table share. Open() follows the order a dialog uses: column reset, row
 * order, row count, then widths.
 */
#include "qervo/subjects/subject_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <cstring>

#include "tests/support/qt_app.h"

namespace {

// strncpy fills the rest of a field with zeros but writes no terminator when the text takes the
// whole width; the texts used here are shorter.
SubjectEntry Entry(const char* id, const char* name) {
    SubjectEntry entry{};
    std::strncpy(entry.id, id, sizeof entry.id);
    std::strncpy(entry.name, name, sizeof entry.name);
    return entry;
}

// Reads up to the view's row count, not the table's size, so blank rows past the last entry come
// back as empty strings.
std::vector<std::string> Column(const SubjectListView& list, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.rowCount(); ++row) {
        texts.push_back(list.CellText(row, column).toStdString());
    }
    return texts;
}

// A fresh subject table and sort state for each test.
class SubjectListTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        table_.SetEntries({Entry("NONE", "ANYBODY"), Entry("ID2", "Bob"), Entry("ID10", "Carol"),
                           Entry("abc", "alice")});
    }

    // What a dialog does when it opens its subject list.
    void Open(SubjectListView& list) {
        // Column 2 is neither the ID (0) nor the name (1) and stands for table order. The
        // direction flag is left as it was, which the header click test relies on.
        table_.sortState().subjectSortColumn = 2;
        list.ResetOrder();
        list.SetRowCount(static_cast<int>(table_.entries().size()));
        list.InitColumns(7.0f);
    }

    SubjectTable table_;
};

}  // namespace

TEST(SubjectOrder, SortsBytewiseAndHonoursTheDirection) {
    // The last ID starts with byte 0xE9, which is negative as a signed char and would then sort
    // first. Expecting it last pins an unsigned comparison.
    const std::vector<SubjectEntry> table = {Entry("NONE", "ANYBODY"), Entry("ID2", "Bob"),
                                             Entry("ID10", "Carol"), Entry("abc", "alice"),
                                             Entry("\xE9t\xE9", "Zed")};
    struct Case {
        SubjectSortState state;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        // ID10 < ID2 < NONE < abc < (byte 0xE9): byte order, lower case after upper
        {{0, 1}, {2, 1, 0, 3, 4}},
        {{0, 0}, {4, 3, 0, 1, 2}},
        {{1, 1}, {0, 1, 2, 4, 3}},
        {{2, 1}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // Starts from table order in each case, so no case depends on the previous sort; column 2
        // must hand this order back unchanged.
        std::vector<std::int32_t> order = {0, 1, 2, 3, 4};
        SortSubjectOrder(order, table, c.state);
        EXPECT_EQ(order, c.expected) << "column " << c.state.subjectSortColumn << " ascending "
                                     << c.state.subjectSortAscending;
    }
}

TEST(SubjectOrder, ComparesFullWidthFieldsWithoutTerminator) {
    SubjectEntry full{};
    std::memcpy(full.id, "ABCDEFGHIJ", 10);  // no terminator inside the field
    // The literal is nine letters and a zero, ten bytes in all, so the tenth byte decides: 0
    // against 'J'. The width must also end the comparison, since full.id has no zero to stop at.
    EXPECT_LT(CompareFieldBytes("ABCDEFGHI", full.id, 10), 0);
    EXPECT_EQ(CompareFieldBytes(full.id, full.id, 10), 0);
}

TEST_F(SubjectListTest, OpensInTableOrderWithColumnWidthsInUnits) {
    SubjectListView list(table_);
    Open(list);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"NONE", "ID2", "ID10", "abc"}));
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"ANYBODY", "Bob", "Carol", "alice"}));
    EXPECT_EQ(list.horizontalHeader()->sectionSize(0), 80);  // 10 * (7 + 1)
    // By the same rule, 20 * (7 + 1).
    EXPECT_EQ(list.horizontalHeader()->sectionSize(1), 160);
    EXPECT_FALSE(list.selectionModel()->hasSelection());
}

// Follows one direction flag through three sorts: the ID click sets it to 1, the name sort in the
// other view flips it to 0, reopening leaves it at 0, and the last ID sort brings it back to 1.
// The flip happens although the column differs from the one sorted before.
TEST_F(SubjectListTest, HeaderClicksShareOneDirectionAcrossColumnsAndLists) {
    SubjectListView registration(table_);
    SubjectListView selection(table_);
    Open(registration);
    Open(selection);
    registration.resize(400, 300);
    registration.show();

    // A real click on "ID": the first click after start sorts ascending.
    const QPoint idHeader(registration.horizontalHeader()->sectionViewportPosition(0) + 10, 5);
    QTest::mouseClick(registration.horizontalHeader()->viewport(), Qt::LeftButton, {}, idHeader);
    EXPECT_EQ(Column(registration, 0), (std::vector<std::string>{"ID10", "ID2", "NONE", "abc"}));
    EXPECT_EQ(registration.header()->sortColumn, 0);
    EXPECT_TRUE(registration.header()->sortAscending);

    // "Name" in the other list flips the same flag: names descending.
    selection.SortByColumn(1);
    EXPECT_EQ(Column(selection, 1), (std::vector<std::string>{"alice", "Carol", "Bob", "ANYBODY"}));
    EXPECT_EQ(table_.sortState().subjectSortColumn, 1);
    EXPECT_EQ(table_.sortState().subjectSortAscending, 0);
    EXPECT_FALSE(selection.header()->sortAscending);
    // Names descending put "alice" in row 0, and she is entry 3 of the table.
    EXPECT_EQ(selection.SubjectIndexAtRow(0), 3);

    // Reopening resets the column but keeps the direction.
    Open(registration);
    EXPECT_EQ(Column(registration, 0), (std::vector<std::string>{"NONE", "ID2", "ID10", "abc"}));
    registration.SortByColumn(0);
    EXPECT_EQ(table_.sortState().subjectSortAscending, 1);
}

TEST_F(SubjectListTest, RegistrationLandsLastUnsortedOrAtItsSortedPlace) {
    SubjectListView list(table_);
    Open(list);
    // No sort is in force after Open(), so the entry goes to the end, row 4. AddSubject raises the
    // row count itself, unlike removal, which leaves it to the owner.
    list.AddSubject(Entry("ID3", "Anne"));
    EXPECT_EQ(list.rowCount(), 5);
    EXPECT_EQ(list.CellText(4, 0).toStdString(), "ID3");

    list.SortByColumn(1);  // names ascending
    // Appended to the table as entry 5 but shown in row 2, between Anne and Bob.
    list.AddSubject(Entry("ID4", "Bea"));
    EXPECT_EQ(list.rowCount(), 6);
    EXPECT_EQ(Column(list, 1),
              (std::vector<std::string>{"ANYBODY", "Anne", "Bea", "Bob", "Carol", "alice"}));
    EXPECT_EQ(table_.entries().back().id, std::string("ID4"));  // the table itself keeps its order
}

TEST_F(SubjectListTest, RemovingShownRowKeepsTheSortAndLeavesBlankRowsPastTheEnd) {
    SubjectListView list(table_);
    Open(list);
    list.SortByColumn(0);        // IDs ascending: ID10, ID2, NONE, abc
    list.RemoveSubjectAtRow(3);  // the last table entry, shown last
    // With "abc" gone, index 2 is the table's last entry, so ID2 and NONE keep indices 1 and 0 and
    // their sorted order.
    list.RemoveSubjectAtRow(0);  // ID10, table index 2

    ASSERT_EQ(table_.entries().size(), 2u);
    EXPECT_EQ(list.rowCount(), 4);  // the owner decides the row count
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"ID2", "NONE", "", ""}));
    EXPECT_EQ(list.model()->data(list.model()->index(3, 1), Qt::DisplayRole).toString(), "");
    // Two entries are left for four rows, so rows 2 and 3 have no table index; -1 marks such a
    // row.
    EXPECT_EQ(list.SubjectIndexAtRow(3), -1);

    list.RemoveSubjectAtRow(3);  // a blank row removes nothing
    list.RemoveSubjectAtRow(-1);
    EXPECT_EQ(table_.entries().size(), 2u);
}
