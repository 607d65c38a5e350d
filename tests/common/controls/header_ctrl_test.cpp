/*
 * Checks the sortable table header, first the arithmetic of its text margins and then what it
 * paints. The painting tests build a HeaderScene, set the sort column, grab the header's viewport
 * and search the image for colours that only one element uses. Distances are expressed in widths
 * of a space in the header's own font, so the expected positions follow the font in use.
 */
#include "common/controls/header_ctrl.h"
#include "common/controls/image_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "tests/common/controls/pixel_helpers.h"
#include "tests/support/qt_app.h"

namespace {

// Light enough to stay clear of the lightness limit of 100 by which the tests recognise black
// text. The magenta mark and the cyan down arrow have a lightness of 127, so neither counts as
// text.
const QColor kHeaderFace(200, 200, 200);
const QColor kArrowMark(255, 0, 255);

// 14 x 12 arrow on the pictures' face colour with a 4 x 4 mark at (5, 4).
QImage Arrow() {
    // The background uses the pictures' face colour so that the header has something to recolour;
    // the mark differs and must come through unchanged.
    QImage arrow = Canvas({14, 12}, QColor(kPictureFace));
    for (int y = 4; y < 8; ++y) {
        for (int x = 5; x < 9; ++x) {
            arrow.setPixelColor(x, y, kArrowMark);
        }
    }
    return arrow;
}

// Members are initialised in order, so app must stay first: the application object has to exist
// before the view is made. The view comes after the model and is therefore destroyed before it.
struct HeaderScene {
    QApplication& app = TestApp();
    QStandardItemModel model{3, 2};
    QTableView view;
    SortableHeader* header;
    int space;

    HeaderScene() {
        model.setHorizontalHeaderLabels({"Identification", "Name"});
        header = new SortableHeader(&view);
        QPalette palette = header->palette();
        palette.setColor(QPalette::Button, kHeaderFace);
        palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
        header->setPalette(palette);
        header->upArrow = Arrow();
        // One plain colour, so that the bounding box of cyan pixels starts exactly at the arrow's
        // left edge.
        header->downArrow = Canvas({14, 12}, QColor(0, 255, 255));
        view.setHorizontalHeader(header);
        view.setModel(&model);
        view.resize(400, 200);
        space = header->fontMetrics().horizontalAdvance(' ');
    }
    // Grabs the viewport, so image coordinates agree with the section positions that Section
    // returns. grab paints even when the view has never been shown.
    QImage Shot() { return header->viewport()->grab().toImage(); }
    QRect Section(int column) const {
        return {header->sectionViewportPosition(column), 0, header->sectionSize(column),
                header->height()};
    }
};

}  // namespace

TEST(HeaderTextEdges, MarginsInSpacesAndThePressedShift) {
    struct Case {
        bool pressed, sortColumn;
        HeaderEdges expected;
    };
    // With a space of 7 the text keeps 2 spaces (14) free on either side, and 6 spaces (42) on the
    // right of the sort column. Pressing moves left and right by 1 and the top by 2, while the
    // bottom stays: pressed and sorted gives 101 + 14 = 115 to 201 - 42 = 159.
    const HeaderEdges item{100, 0, 200, 20};
    const Case cases[] = {
        {false, false, {100 + 14, 0, 200 - 14, 20}},
        {false, true, {100 + 14, 0, 200 - 42, 20}},
        {true, false, {101 + 14, 2, 201 - 14, 20}},
        {true, true, {101 + 14, 2, 201 - 42, 20}},
    };
    for (const Case& c : cases) {
        const HeaderEdges text = HeaderTextEdges(item, 7, c.pressed, c.sortColumn);
        EXPECT_EQ(text.left, c.expected.left);
        EXPECT_EQ(text.top, c.expected.top);
        EXPECT_EQ(text.right, c.expected.right);
        EXPECT_EQ(text.bottom, c.expected.bottom);
    }
}

TEST(HeaderCtrl, SetSortImageReturnsThePreviousColumnAndKeepsColumnsOwnerDrawn) {
    HeaderScene scene;
    // -1 stands for no sort column so far; the next call returns the 0 set here.
    EXPECT_EQ(scene.header->SetSortImage(0, true), -1);
    EXPECT_EQ(scene.header->SetSortImage(1, false), 0);
    EXPECT_EQ(scene.header->sortColumn, 1);
    EXPECT_FALSE(scene.header->sortAscending);
    // Column 0 has lost the arrow but must stay owner-drawn, otherwise its text would be laid out
    // by other rules than its neighbour's.
    EXPECT_TRUE(scene.header->IsOwnerDrawn(0));
    EXPECT_TRUE(scene.header->IsOwnerDrawn(1));
}

TEST(HeaderCtrl, ArrowSitsFourSpacesLeftOfTheRightEdgeCentredAndRecoloured) {
    HeaderScene scene;
    // Wide enough for text and arrow to appear side by side.
    scene.header->resizeSection(0, 200);
    scene.header->SetSortImage(0, true);
    const QImage shot = scene.Shot();
    const QRect section = scene.Section(0);

    const QPoint arrowAt(section.left() + section.width() - 4 * scene.space,
                         (section.height() - 12) / 2);
    // An exact 4 x 4 box at the mark's offset shows that the arrow was neither scaled nor cut,
    // besides being in the right place.
    const QRect mark = BoundingBox(shot, section, [](QColor c) { return SameRgb(c, kArrowMark); });
    EXPECT_EQ(mark, QRect(arrowAt + QPoint(5, 4), QSize(4, 4)));
    // the arrow's own background took the header's face colour
    EXPECT_EQ(At(shot, arrowAt.x(), arrowAt.y()).name().toStdString(),
              kHeaderFace.name().toStdString());
    // Painting rewrites the stored arrow itself, not just a copy made for drawing.
    EXPECT_EQ(scene.header->upArrow.pixelColor(0, 0).name().toStdString(),
              kHeaderFace.name().toStdString());
    // the text is there in a wide column
    const QRect text = BoundingBox(shot, section, [](QColor c) { return c.lightness() < 100; });
    EXPECT_FALSE(text.isNull());
    EXPECT_GE(text.left(), section.left() + 2 * scene.space);
}

TEST(HeaderCtrl, SortColumnNarrowerThanEightSpacesShowsOnlyTheArrow) {
    HeaderScene scene;
    scene.header->SetSortImage(0, false);
    scene.header->resizeSection(0, 8 * scene.space);  // left + 2s meets right - 6s
    const QImage shot = scene.Shot();
    const QRect section = scene.Section(0);

    // Anything that is neither face nor arrow colour would be left-over text. At 8 spaces the text
    // would run from 2 to 8 - 6 = 2, a width of nothing.
    const QRect other = BoundingBox(shot, section, [](QColor c) {
        return !SameRgb(c, kHeaderFace) && !SameRgb(c, QColor(0, 255, 255));
    });
    EXPECT_TRUE(other.isNull()) << other.x() << "," << other.y();
    const QRect arrow =
        BoundingBox(shot, section, [](QColor c) { return SameRgb(c, QColor(0, 255, 255)); });
    // 4 spaces in from the right of an 8-space column is also 4 spaces in from the left.
    EXPECT_EQ(arrow.left(), section.left() + 4 * scene.space);
}

// The text rectangle's top moves 2 down but its bottom stays: vertically
// centred, the text moves one pixel down.
TEST(HeaderCtrlPress, PressedOwnerDrawnItemShiftsItsText) {
    HeaderScene scene;
    // Both calls are needed: the first makes column 0 owner-drawn, the second takes the arrow away
    // so that only text is left to measure.
    scene.header->SetSortImage(0, true);
    scene.header->SetSortImage(1, true);  // column 0 stays owner-drawn, without the arrow
    scene.view.show();
    const QRect section = scene.Section(0);
    auto textBox = [&] {
        const QImage shot = scene.Shot();
        return BoundingBox(shot, section, [](QColor c) { return c.lightness() < 100; });
    };

    const QRect up = textBox();
    // The centre of the section is away from the edges, where a press would start a resize
    // instead. The check on pressedSection confirms that the press arrived as meant.
    QTest::mousePress(scene.header->viewport(), Qt::LeftButton, {}, section.center());
    EXPECT_EQ(scene.header->pressedSection(), 0);
    const QRect pressed = textBox();
    QTest::mouseRelease(scene.header->viewport(), Qt::LeftButton, {}, section.center());
    const QRect released = textBox();

    // Without this, a header that drew no text at all would pass the comparison after release with
    // two null boxes.
    ASSERT_FALSE(up.isNull());
    // Moving only the top by 2 shifts the middle by 1: a span of 0 to 20 is centred on 10, and 2
    // to 20 on 11.
    EXPECT_EQ(pressed, up.translated(1, 1));
    EXPECT_EQ(released, up);
}
