/*
 * Checks a text display that can fill its background, draw an outline and centre its text in one
 * of two fonts. A Scene puts the display on a parent of known colour and grabs the parent, so that
 * pixels the display leaves alone show that colour. The tests set public fields directly and take
 * a new grab after each change; the last one asks DrawingFont without painting.
 */
#include "common/controls/text_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include "tests/common/controls/pixel_helpers.h"
#include "tests/support/qt_app.h"

namespace {

// Unlike any fill, outline or text colour used below, so it can only come from the parent.
const QColor kBackground(10, 200, 30);

// A dialog-like parent with a known background and the display on it.
struct Scene {
    // Must stay the first member: the widget after it may only be constructed once the application
    // object exists.
    QApplication& app = TestApp();
    QWidget parent;
    TextButton* button;
    Scene() {
        parent.resize(100, 60);
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, kBackground);
        parent.setPalette(palette);
        button = new TextButton(&parent);
        // Covers columns 10 to 89 and rows 10 to 49 of the parent. The pixel positions in the
        // tests depend on this rectangle.
        button->setGeometry(10, 10, 80, 40);
    }
    QImage Shot() { return parent.grab().toImage(); }
};

}  // namespace

TEST(TextButton, FillZeroLeavesTheBackgroundAndAFillCoversIt) {
    Scene scene;
    const QImage unfilled = scene.Shot();
    EXPECT_EQ(At(unfilled, 12, 12).name().toStdString(), kBackground.name().toStdString());
    EXPECT_EQ(At(unfilled, 10, 10).name().toStdString(), kBackground.name().toStdString());

    scene.button->fillColour = qRgb(255, 255, 0);
    const QImage filled = scene.Shot();
    EXPECT_EQ(At(filled, 10, 10).name().toStdString(), QColor(255, 255, 0).name().toStdString());
    // The opposite corner and the pixel just outside show that the fill takes up the whole
    // rectangle and no more.
    EXPECT_EQ(At(filled, 89, 49).name().toStdString(), QColor(255, 255, 0).name().toStdString());
    EXPECT_EQ(At(filled, 9, 9).name().toStdString(), kBackground.name().toStdString());

    // Opaque black is still "no fill".
    scene.button->fillColour = qRgb(0, 0, 0);
    // qRgb sets alpha to 255, so this black is 0xff000000 and not zero. The decision therefore has
    // to look at the colour without its alpha.
    EXPECT_EQ(At(scene.Shot(), 12, 12).name().toStdString(), kBackground.name().toStdString());
}

TEST(TextButton, BorderIsTheWholeOnePixelOutline) {
    Scene scene;
    scene.button->fillColour = qRgb(255, 255, 255);
    scene.button->border = 1;
    const QImage shot = scene.Shot();
    // All four corners and the middle of each side, because an outline drawn one pixel short would
    // lose its right or bottom edge or a corner.
    for (QPoint p : {QPoint(10, 10), QPoint(89, 10), QPoint(89, 49), QPoint(10, 49), QPoint(50, 10),
                     QPoint(10, 30), QPoint(89, 30), QPoint(50, 49)}) {
        EXPECT_EQ(At(shot, p.x(), p.y()).name().toStdString(), QColor(0, 0, 0).name().toStdString())
            << p.x() << "," << p.y();
    }
    EXPECT_EQ(At(shot, 11, 11).name().toStdString(), QColor(255, 255, 255).name().toStdString());
    EXPECT_EQ(At(shot, 9, 30).name().toStdString(), kBackground.name().toStdString());
}

TEST(TextButton, TextIsCentredInTheChosenFontAndColour) {
    Scene scene;
    scene.button->fillColour = qRgb(255, 255, 255);
    scene.button->text = "88";
    scene.button->textColour = QColor(0, 0, 255);
    scene.button->fontA = QFont("Liberation Mono", 8);
    scene.button->fontB = QFont("Liberation Mono", 20);

    auto blueBox = [&] {
        const QImage shot = scene.Shot();
        // Searches the display's own rectangle. White fails on its red part, so just the blue text
        // and its darker edge pixels count.
        return BoundingBox(shot, QRect(10, 10, 80, 40),
                           [](QColor c) { return c.blue() > 200 && c.red() < 120; });
    };
    const QRect small = blueBox();
    // Nothing but the choice changes between the two grabs, so any difference in height comes from
    // switching from fontA to fontB.
    scene.button->fontChoice = 1;
    const QRect large = blueBox();

    ASSERT_FALSE(small.isNull());
    ASSERT_FALSE(large.isNull());
    EXPECT_GT(large.height(), small.height());
    for (const QRect& box : {small, large}) {
        // The display's middle is at 10 + 40 = 50 and 10 + 20 = 30. The vertical limit is wider
        // because digits do not sit in the exact middle of a font's line.
        EXPECT_NEAR(box.center().x(), 50, 2);
        EXPECT_NEAR(box.center().y(), 30, 4);
    }
}

TEST(TextButton, FontFallsBackToTheButtonFontWhenTheChoiceIsNotSet) {
    TestApp();
    TextButton button;
    button.setFont(QFont("Liberation Mono", 11));
    const QFont a("Liberation Serif", 9);
    const QFont b("Liberation Sans", 30);

    EXPECT_EQ(button.DrawingFont(), button.font());
    button.fontA = a;
    EXPECT_EQ(button.DrawingFont(), a);
    button.fontChoice = 1;
    // fontB is still unset, and the fallback is the button's own font, not fontA.
    EXPECT_EQ(button.DrawingFont(), button.font());
    button.fontB = b;
    EXPECT_EQ(button.DrawingFont(), b);
    // A choice that stands for neither font also falls back, even with both of them set.
    button.fontChoice = 2;
    EXPECT_EQ(button.DrawingFont(), button.font());
}
