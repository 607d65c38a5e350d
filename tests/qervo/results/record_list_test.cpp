/*
 * Checks the result list against records built in memory: the cell texts of both column layouts,
 * the row order, stale or missing data, and how much is formatted and redrawn. Each test binds a
 * vector of records and passes indexes into it through SetRows or AppendRow. The view shows the
 * last index given at the top, so expected rows run opposite to the order in which indexes are
 * passed. The vector is bound by address and has to outlive the list's use of it.
 */
#include "qervo/results/record_list.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "tests/support/qt_app.h"

namespace {

constexpr std::int64_t k20160305_070809 = 1457161689;  // UTC; the tests run with TZ=UTC

TestRecord Normal(const char* id, float value, int unitCode, std::int64_t time, bool photo) {
    TestRecord record{};
    // The ID field is zero-padded and needs no terminator when full.
    std::memcpy(record.id, id, std::min(std::strlen(id), sizeof record.id));
    std::strncpy(record.name, "Name", sizeof record.name);
    record.testTime = time;
    record.mode = 1;
    record.unitCode = static_cast<std::uint8_t>(unitCode);
    record.value = value;
    record.photoFlag = photo ? 1 : 0;
    return record;
}

// Builds on Normal and switches the mode to 0, where the verdict decides the Result cell: 1 shows
// as ">0.30" and 0 as "0.00", whatever the value field holds.
TestRecord Fast(const char* id, int verdict) {
    TestRecord record = Normal(id, 0.0f, 0, k20160305_070809, false);
    record.mode = 0;
    record.verdict = static_cast<std::uint8_t>(verdict);
    return record;
}

// The row counts from the top of the view and is not an index into the records. The column count
// comes from the model, so the result has 7 texts in the long layout and 5 in the short one.
std::vector<std::string> Row(const RecordListView& list, int row) {
    std::vector<std::string> texts;
    for (int column = 0; column < list.model()->columnCount(); ++column) {
        texts.push_back(list.CellText(row, column).toStdString());
    }
    return texts;
}

}  // namespace

TEST(RecordList, LongLayoutCellTexts) {
    TestApp();
    std::vector<TestRecord> records = {
        Normal("ID1", 0.05f, 3, k20160305_070809, true),
        Fast("ID7", 1),
        Fast("ID8", 0),
        Normal("ID9", 0.0456f, 5, k20160305_070809 + 86400 * 300, false),
    };
    RecordListView list;
    list.InitColumns(7.5f, 0);
    list.BindRecords(&records);
    // Record 3 is on top, so view row 3 is record 0 and view row 0 is record 3. That last record
    // lies 300 days after 5 March 2016, on 30 December, and its 0.0456 is rounded to 0.046.
    list.SetRows({0, 1, 2, 3});

    EXPECT_EQ(Row(list, 3),
              (std::vector<std::string>{"ID1", "Name", "16/03/05", "07:08:09", "0.050 mg/L",
                                        "Normal", "ID1_20160305_070809.jpg"}));
    EXPECT_EQ(Row(list, 2), (std::vector<std::string>{"ID7", "Name", "16/03/05", "07:08:09",
                                                      ">0.30", "Fast", ""}));
    EXPECT_EQ(list.CellText(1, 4).toStdString(), "0.00");
    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"ID9", "Name", "16/12/30", "07:08:09",
                                                      "0.046 ug/100mL", "Normal", ""}));
    EXPECT_EQ(list.CellText(0, 7), "");  // no eighth column
}

// IDs and names are the subjects' code page (Windows-1252): 0x8A is "Š",
// which Latin-1 would show as an invisible control character; the Photo cell
// names the file as it lies on disk, with the ID's unsafe characters escaped.
TEST(RecordList, IdsAndNamesInTheSubjectsCodePageAndPhotoAsOnDisk) {
    TestApp();
    // A hex escape runs on for as long as hex digits follow. It ends after 8A here because "i" is
    // not one; a name going on with a letter from a to f would need the literal split.
    std::vector<TestRecord> records = {Normal("\x8Aimon", 0.05f, 3, k20160305_070809, true),
                                       Normal("50%", 0.05f, 3, k20160305_070809, true)};
    std::strncpy(records[0].name, "\x8Aimon \x9Ar\xE1mek", sizeof records[0].name);
    RecordListView list;
    list.InitColumns(7.5f, 0);
    list.BindRecords(&records);
    list.SetRows({0, 1});
    EXPECT_EQ(list.CellText(1, 0), QString::fromUtf8("Šimon"));
    EXPECT_EQ(list.CellText(1, 1), QString::fromUtf8("Šimon šrámek"));
    EXPECT_EQ(list.CellText(1, 6), QString::fromUtf8("Šimon_20160305_070809.jpg"));
    // The percent sign is itself escaped, as %25, so "50%" becomes "50%25" in the file name.
    EXPECT_EQ(list.CellText(0, 6), "50%25_20160305_070809.jpg");
}

TEST(RecordList, ShortLayoutColumnsAndWidths) {
    TestApp();
    std::vector<TestRecord> records = {Normal("ID1", 0.05f, 3, k20160305_070809, true)};
    RecordListView list;
    list.InitColumns(7.5f, 1);
    list.BindRecords(&records);
    list.AppendRow(0);

    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"16/03/05", "07:08:09", "0.050 mg/L",
                                                      "Normal", "ID1_20160305_070809.jpg"}));
    // At 7.5 per character, 10 characters give 75 + 1 = 76, 15 give 112.5, cut to 112, + 1 = 113,
    // 8 give 61, and 45 give 337.5, cut to 337, + 1 = 338.
    const int widths[] = {76, 76, 113, 61, 338};  // (7.5 * characters) truncated + 1
    const char* titles[] = {"Date", "Time", "Result", "Mode", "Photo"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list.horizontalHeader()->sectionSize(c), widths[c]) << c;
        EXPECT_EQ(list.model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
    }
}

TEST(RecordList, NewestFirstAndAppendedRowOnTop) {
    TestApp();
    std::vector<TestRecord> records = {Fast("A", 0), Fast("B", 0), Fast("C", 0), Fast("D", 0)};
    RecordListView list;
    list.InitColumns(7.0f, 0);
    list.BindRecords(&records);
    // Record 1 is left out, so the rows must follow the indexes given and not the container: C,
    // then A.
    list.SetRows({0, 2});
    EXPECT_EQ(list.CellText(0, 0), "C");
    EXPECT_EQ(list.CellText(1, 0), "A");

    list.AppendRow(3);
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.CellText(0, 0), "D");
    EXPECT_EQ(list.CellText(2, 0), "A");
    // Row 0 leads back to record 3, the index just appended, so a row can be traced to its record
    // after the others have moved down.
    EXPECT_EQ(list.RecordIndexAtRow(0), 3);
}

// The store grows its array while the measure dialog's list shows it.
TEST(RecordList, FollowsTheContainerWhenItsArrayMoves) {
    TestApp();
    std::vector<TestRecord> store = {Fast("FIRST", 0)};
    // Spare capacity is given up so that the pushes below have to move the array.
    store.shrink_to_fit();
    RecordListView list;
    list.InitColumns(7.0f, 1);
    list.BindRecords(&store);
    list.AppendRow(0);
    const TestRecord* before = store.data();

    for (int i = 0; i < 1000; ++i) {
        store.push_back(Normal("N", static_cast<float>(i), 3, k20160305_070809, false));
    }
    // Without a move the rest would pass even for a list that had kept the old data pointer.
    ASSERT_NE(store.data(), before);
    // FIRST has index 0 and the loop's record i has index i + 1, so index 1000 holds the value
    // 999.
    list.AppendRow(1000);
    EXPECT_EQ(list.CellText(0, 2).toStdString(), "999.000 mg/L");
    EXPECT_EQ(list.CellText(1, 2).toStdString(), "0.00");
}

TEST(RecordList, NothingAnsweredWithoutRecordsOrRowsOrForStaleIndexes) {
    TestApp();
    std::vector<TestRecord> records = {Fast("A", 1)};
    RecordListView list;
    list.InitColumns(7.0f, 0);
    // Rows are set before any records are bound, so the index has nothing to refer to and the cell
    // must stay empty.
    list.SetRows({0});
    EXPECT_EQ(list.CellText(0, 0), "");  // not bound

    list.BindRecords(&records);
    list.SetRows({});
    EXPECT_EQ(list.CellText(0, 0), "");  // no rows

    // From the top, the rows refer to -1, 5 and 0. The first two lie outside the one-record
    // container and give empty cells, row 2 still shows A, and row 3 does not exist.
    list.SetRows({0, 5, -1});  // indexes no longer in the container
    EXPECT_EQ(list.CellText(0, 0), "");
    EXPECT_EQ(list.CellText(1, 0), "");
    EXPECT_EQ(list.CellText(2, 0), "A");
    EXPECT_EQ(list.CellText(3, 0), "");
}

TEST(RecordList, PaintingAMillionRowsFormatsOnlyVisibleCells) {
    TestApp();
    std::vector<TestRecord> records = {Normal("ID1", 0.05f, 3, k20160305_070809, true)};
    RecordListView list;
    list.resize(800, 400);
    list.InitColumns(7.0f, 0);
    list.BindRecords(&records);
    // The same index may appear repeatedly, so a single record is enough to fill a million rows.
    list.SetRows(std::vector<int>(1'000'000, 0));
    // Cleared just before painting, so that requests made while the list was being set up do not
    // count.
    list.listModel()->cellRequests = 0;
    list.grab();

    const int rowHeight = list.verticalHeader()->defaultSectionSize();
    // The 2 extra rows allow for partly visible ones at the edges. A viewport 375 high with rows
    // of 30 gives 12 + 2 = 14 rows, a limit of 98 requests over 7 columns.
    const int visibleRows = list.viewport()->height() / rowHeight + 2;
    EXPECT_GT(list.listModel()->cellRequests, 0);
    EXPECT_LE(list.listModel()->cellRequests, visibleRows * 7);
}

namespace {

// What the list's window shows now, from the window system's copy.
QImage ShownPixels(QWidget& window) {
    // Both pictures are brought to the same format, so that comparing pixel values is not upset by
    // differing depth or alpha.
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The same list drawn afresh from its rows.
QImage FreshPixels(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where two pictures differ, as "width x height + x + y", or "" when they agree.
std::string DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return "the sizes differ";
    }
    // Starts as a null rectangle and grows to enclose each differing pixel. Differences at (3, 5)
    // and (10, 6) give "8x2+3+5".
    QRect differing;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                differing |= QRect(x, y, 1, 1);
            }
        }
    }
    if (differing.isNull()) {
        return "";
    }
    return std::to_string(differing.width()) + "x" + std::to_string(differing.height()) + "+" +
           std::to_string(differing.x()) + "+" + std::to_string(differing.y());
}

void DrawPending() {
    // Handling one event can post another, such as a repaint, so a single pass might leave drawing
    // undone.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
    }
}

}  // namespace

// A row added on top moves the drawn rows down and draws only itself: what
// the window shows must be what a full redraw of the list would show,
// wherever the list is scrolled and whichever row is selected.
TEST(RecordList, RowsAddedOnTopShowAsAFullRedrawWould) {
    TestApp();
    std::vector<TestRecord> records;
    // The longest case uses 30 rows and adds 3, so 60 records cover each index. Values and times
    // differ from record to record, so a row drawn in the wrong place shows up as differing
    // pixels.
    for (int i = 0; i < 60; ++i) {
        records.push_back(Normal(("ID" + std::to_string(i)).c_str(), static_cast<float>(i), 3,
                                 k20160305_070809 + i, i % 2 == 0));
    }
    struct Case {
        const char* name;
        int rowsBefore;
        int scrolledTo;
        // -1 selects nothing.
        int selectedRow;
    };
    const Case cases[] = {
        {"at the top", 30, 0, -1},
        {"scrolled down", 30, 7, -1},
        {"a row selected", 30, 0, 2},
        {"shorter than the view", 2, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordListView list;
        list.resize(420, 220);
        list.InitColumns(7.0f, 0);
        list.BindRecords(&records);
        std::vector<int> rows(c.rowsBefore);
        std::iota(rows.begin(), rows.end(), 0);
        list.SetRows(rows);
        list.show();
        // The comparison reads what is on the screen, so the window has to be visible there first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.verticalScrollBar()->setValue(c.scrolledTo);
        if (c.selectedRow >= 0) {
            list.selectRow(c.selectedRow);
        }
        // The starting picture must be finished before a row is added. Otherwise the first full
        // paint could take in the new row, and moving the drawn rows would go untested.
        DrawPending();

        for (int added = 0; added < 3; ++added) {
            // The indexes go on from those already shown: after 30 rows come 30, 31 and 32.
            list.AppendRow(c.rowsBefore + added);
            DrawPending();
            ASSERT_EQ(DifferingPixels(ShownPixels(list), FreshPixels(list)), "")
                << "after row " << added + 1;
        }
        if (c.selectedRow >= 0) {
            // The selection belongs to the record and not to the position, so three rows added on
            // top move it from row 2 to row 5.
            EXPECT_EQ(list.selectionModel()->selectedRows().value(0).row(), c.selectedRow + 3);
        }
    }
}
