/*
 * Checks the picture toolbar and the image list behind it by painting strips in memory and reading
 * pixels back from the icons. Strip makes pictures whose grey tells their index and, through the
 * shade, which strip they came from; Look renders one icon mode so a test can compare the grey at
 * (50, 30) and the masked corner. ToolbarScene supplies seven buttons in three groups. The tests
 * load strips first, then read the buttons in the order they were added.
 */
#include "common/controls/toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QSignalSpy>

#include "tests/common/controls/pixel_helpers.h"
#include "tests/support/qt_app.h"

namespace {

// A strip of `count` 96 x 58 pictures: picture i is grey 10 * (i + 1) with a
// silver 8 x 8 square in its top-left corner.
QImage Strip(int count, int shade = 10) {
    QImage strip(96 * count, 58, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        // The grey carries both index and strip: with shade 20, picture 2 is 60. Seven pictures at
        // shade 30 end at 210, so the value still fits a colour channel.
        const int grey = shade * (i + 1);
        for (int y = 0; y < 58; ++y) {
            for (int x = 0; x < 96; ++x) {
                const bool silver = x < 8 && y < 8;
                strip.setPixel(96 * i + x, y, silver ? kStripMask : qRgb(grey, grey, grey));
            }
        }
    }
    return strip;
}

// Asks for the picture's full 96 x 58 size so that pixels are not scaled, and converts to ARGB32
// so that the alpha of masked pixels can be read in the same way for the three modes.
QImage Look(QAction* action, QIcon::Mode mode) {
    return action->icon()
        .pixmap(QSize(96, 58), mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The main window's button layout: two buttons, a separator, three, a separator, two.
struct ToolbarScene {
    // Declared before the toolbar because members are built in that order, and Qt needs its
    // application object to exist before a widget is created.
    QApplication& app = TestApp();
    PictureToolBar toolbar;
    ToolbarScene() {
        for (int id : {32788, 32787}) toolbar.AddCommandButton(id, "b");
        toolbar.addSeparator();
        for (int id : {32771, 32772, 32773}) toolbar.AddCommandButton(id, "b");
        toolbar.addSeparator();
        for (int id : {32774, 32776}) toolbar.AddCommandButton(id, "b");
    }
};

}  // namespace

TEST(ImageList, CutsWholePicturesAndMasksSilver) {
    ToolBarImageList list(96);
    // AddStrip answers 1 for success, not the number of pictures: this strip holds two.
    EXPECT_EQ(list.AddStrip(Strip(2)), 1);
    EXPECT_EQ(list.AddStrip(QImage(250, 58, QImage::Format_RGB32)), 1);  // 2 whole pictures
    // The 250 pixel strip gives 250 / 96 = 2 pictures and its last 58 columns are dropped, so the
    // total is 2 + 2.
    EXPECT_EQ(list.imageCount(), 4);
    EXPECT_EQ(list.image(1).size(), QSize(96, 58));
    EXPECT_EQ(qAlpha(list.image(1).pixel(3, 3)), 0);
    // The second picture is grey 10 * 2 = 20, and (50, 30) lies well outside the silver square, so
    // this pixel must come through unmasked.
    EXPECT_EQ(list.image(1).pixel(50, 30), qRgb(20, 20, 20));
}

TEST(ImageList, MissingBitmapAddsNothing) {
    ToolBarImageList list(96);
    EXPECT_EQ(list.AddBitmap(99999), 0);
    EXPECT_EQ(list.imageCount(), 0);
}

TEST(Toolbar, EachButtonTakesTheNextPictureSeparatorsTakeNone) {
    ToolbarScene scene;
    // Three shades keep the looks apart: on the first button the normal picture is 10, the hot one
    // 20 and the disabled one 30, so a mix-up of strips shows as a wrong grey.
    ASSERT_TRUE(scene.toolbar.SetImageStrips(Strip(7, 10), Strip(7, 20), Strip(7, 30)));

    const std::vector<QAction*> buttons = scene.toolbar.CommandButtons();
    ASSERT_EQ(buttons.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const QImage normal = Look(buttons[i], QIcon::Normal);
        EXPECT_EQ(normal.pixel(50, 30), qRgb(10 * (i + 1), 10 * (i + 1), 10 * (i + 1))) << i;
        EXPECT_EQ(qAlpha(normal.pixel(2, 2)), 0)
            << "silver shows the toolbar through, button " << i;
        EXPECT_EQ(Look(buttons[i], QIcon::Active).pixel(50, 30),
                  qRgb(20 * (i + 1), 20 * (i + 1), 20 * (i + 1)));
        EXPECT_EQ(Look(buttons[i], QIcon::Disabled).pixel(50, 30),
                  qRgb(30 * (i + 1), 30 * (i + 1), 30 * (i + 1)));
    }
    // Index 2 is the first button behind the first separator, so separators are left out of
    // CommandButtons as well as out of the picture count.
    EXPECT_EQ(buttons[2]->data().toInt(), 32771);
}

TEST(Toolbar, MissingStripLeavesOnlyThatLookEmpty) {
    ToolbarScene scene;
    scene.toolbar.SetImageStrips(Strip(7), QImage(), Strip(7));
    EXPECT_EQ(scene.toolbar.hotImages().imageCount(), 0);
    for (QAction* button : scene.toolbar.CommandButtons()) {
        const QImage hot = Look(button, QIcon::Active);
        // Collects the pixels that are not fully transparent; a null rectangle means the hot look
        // shows nothing at all, rather than falling back to the normal picture.
        const QRect visible = BoundingBox(hot, hot.rect(), [](QColor c) { return c.alpha() != 0; });
        EXPECT_TRUE(visible.isNull());
        EXPECT_NE(qAlpha(Look(button, QIcon::Normal).pixel(50, 30)), 0);
        EXPECT_NE(qAlpha(Look(button, QIcon::Disabled).pixel(50, 30)), 0);
    }
    // resource numbers that do not exist: every look empty, still true
    EXPECT_TRUE(scene.toolbar.SetImages(99990, 99991, 99992));
    EXPECT_EQ(scene.toolbar.normalImages().imageCount(), 0);
}

TEST(Toolbar, SwappingLooksManyTimesAccumulatesNothing) {
    ToolbarScene scene;
    scene.toolbar.SetImageStrips(Strip(7, 10), Strip(7, 20), Strip(7, 30));
    // Counted after the first set, so objects created once for the first pictures belong to the
    // baseline and only growth from later swaps would fail the test.
    const int children = static_cast<int>(scene.toolbar.findChildren<QObject*>().size());

    for (int i = 0; i < 50; ++i) {
        scene.toolbar.SetImageStrips(Strip(7, 10), Strip(7, 10), Strip(7, 10));
        scene.toolbar.SetImageStrips(Strip(7, 30), Strip(7, 30), Strip(7, 30));
    }
    EXPECT_EQ(scene.toolbar.findChildren<QObject*>().size(), children);
    EXPECT_EQ(scene.toolbar.normalImages().imageCount(), 7);
    EXPECT_EQ(scene.toolbar.hotImages().imageCount(), 7);
    EXPECT_EQ(scene.toolbar.disabledImages().imageCount(), 7);
    const std::vector<QAction*> buttons = scene.toolbar.CommandButtons();
    for (int i = 0; i < 7; ++i) {
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled}) {
            // After 101 sets an icon still has a single size per mode; pictures added beside the
            // old ones could leave an outdated look in use.
            EXPECT_EQ(buttons[i]->icon().availableSizes(mode).size(), 1);
        }
        // the last look set is the one shown
        EXPECT_EQ(Look(buttons[i], QIcon::Normal).pixel(50, 30),
                  qRgb(30 * (i + 1), 30 * (i + 1), 30 * (i + 1)));
    }
}

TEST(Toolbar, ButtonsReportTheirCommand) {
    ToolbarScene scene;
    QSignalSpy spy(&scene.toolbar, &PictureToolBar::CommandClicked);
    // Index 3 is the second button of the middle group, which was added with 32772. Triggering the
    // action needs no mouse event or visible window.
    scene.toolbar.CommandButtons()[3]->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 32772);
}
