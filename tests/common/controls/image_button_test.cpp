/*
 * Checks a button that draws a picture, a caption and a four-pixel frame. The bevel, the picture
 * placement, the recolouring and the drawing are tested as plain functions on images or numbers;
 * other tests grab a whole ImageButton to see that its state and palette reach those functions.
 * Canvases are filled with a marker colour, or white for the caption, so that untouched pixels can
 * be told from drawn ones.
 */
#include "common/controls/image_button.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "tests/common/controls/pixel_helpers.h"
#include "tests/support/qt_app.h"

namespace {

// Used by none of the drawing code's expected colours, so a pixel that still has it was not
// painted.
const QColor kMarker(10, 200, 30);
const QColor kBlack(0, 0, 0);
const QColor kSilver(192, 192, 192);
// The same colour as kPictureFace as far as the tests go: recolouring to it leaves a picture
// unchanged.
const QColor kFace(236, 233, 216);
const QColor kWhite(255, 255, 255);

QImage Bevel(QSize size, bool pressed) {
    QImage image = Canvas(size, kMarker);
    QPainter painter(&image);
    DrawButtonBevel(painter, size, pressed);
    return image;
}

struct PixelCase {
    int x, y;
    QColor colour;
};

void ExpectPixels(const QImage& image, const std::vector<PixelCase>& cases) {
    for (const PixelCase& c : cases) {
        // Compared as names such as #0ac81e, so that a failure prints readable colours. The name
        // leaves out alpha, which these images do not use.
        EXPECT_EQ(At(image, c.x, c.y).name().toStdString(), c.colour.name().toStdString())
            << "pixel " << c.x << "," << c.y;
    }
}

// A picture whose every pixel tells where it came from.
QImage CoordinatePicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red holds the column and green the row, each times 4. That is unique up to 64 pixels
            // a side (63 * 4 = 252); a larger picture would wrap round and repeat. The largest one
            // used here, 40 x 30, reaches 156 and 116.
            picture.setPixel(x, y, qRgb(x * 4, y * 4, 77));
        }
    }
    return picture;
}

}  // namespace

// 20 x 16 button; ring k runs from (k, k) to (19 - k, 15 - k).
TEST(ImageButtonBevel, UpButtonHasBlackRimSilverShadowAndFaceHighlight) {
    // Rings 0 to 3 make up the frame, so the inside runs from (4, 4) to (15, 11), and the last
    // group tests both of those corners. The sides run clockwise, each owning the corner it starts
    // from: the right side starts at (18, 1), so that pixel is silver although the top row beside
    // it is face.
    ExpectPixels(Bevel({20, 16}, false),
                 {
                     // the outer ring, with white corner pixels
                     {10, 0, kBlack},
                     {0, 8, kBlack},
                     {19, 8, kBlack},
                     {10, 15, kBlack},
                     {0, 0, kWhite},
                     {19, 0, kWhite},
                     {19, 15, kWhite},
                     {0, 15, kWhite},
                     // rings 1 and 2: silver right and bottom, face left and top
                     {18, 8, kSilver},
                     {10, 14, kSilver},
                     {17, 8, kSilver},
                     {10, 13, kSilver},
                     {1, 8, kFace},
                     {10, 1, kFace},
                     {2, 8, kFace},
                     {10, 2, kFace},
                     // each side owns its starting corner
                     {18, 1, kSilver},
                     {18, 14, kSilver},
                     {1, 14, kFace},
                     {1, 1, kFace},
                     // ring 3 all face
                     {16, 8, kFace},
                     {10, 12, kFace},
                     {3, 8, kFace},
                     {10, 3, kFace},
                     // inside untouched
                     {10, 8, kMarker},
                     {4, 4, kMarker},
                     {15, 11, kMarker},
                 });
}

// Pressing turns ring 1 black and changes the left and top of rings 2 and 3 from face to white;
// the outer ring stays as it was. The pixels (17, 2) and (2, 13) follow the same corner rule as in
// the up state.
TEST(ImageButtonBevel, PressedButtonHasBlackSecondRingAndWhiteInnerHighlight) {
    ExpectPixels(Bevel({20, 16}, true),
                 {
                     {10, 0, kBlack},
                     {0, 0, kWhite},
                     {19, 15, kWhite},
                     // ring 1 black on all sides and corners
                     {1, 8, kBlack},
                     {10, 1, kBlack},
                     {18, 8, kBlack},
                     {10, 14, kBlack},
                     {1, 1, kBlack},
                     {18, 14, kBlack},
                     // rings 2 and 3: silver right and bottom, white left and top
                     {17, 8, kSilver},
                     {10, 13, kSilver},
                     {16, 8, kSilver},
                     {10, 12, kSilver},
                     {2, 8, kWhite},
                     {10, 2, kWhite},
                     {3, 8, kWhite},
                     {10, 3, kWhite},
                     {17, 2, kSilver},
                     {2, 13, kWhite},
                     {10, 8, kMarker},
                 });
}

TEST(ImageButtonWidget, PressingAndReleasingSwitchesTheBevel) {
    TestApp();
    ImageButton button;
    button.resize(40, 30);
    // A picture is required, since a button without one paints nothing, not even its bevel. At 10
    // x 10 it is centred from column 15 on and stays clear of the frame pixels read below.
    button.picture = CoordinatePicture(10, 10);
    button.setDown(true);
    const QImage pressed = button.grab().toImage();
    button.setDown(false);
    const QImage released = button.grab().toImage();

    // Row 15 is halfway down, away from the corners. Columns 1 and 2 are the left side of rings 1
    // and 2, and column 38 is the right side of ring 1 on a button 40 wide.
    EXPECT_EQ(At(pressed, 1, 15).name().toStdString(), kBlack.name().toStdString());
    EXPECT_EQ(At(pressed, 2, 15).name().toStdString(), kWhite.name().toStdString());
    EXPECT_EQ(At(released, 1, 15).name().toStdString(), kFace.name().toStdString());
    EXPECT_EQ(At(released, 38, 15).name().toStdString(), kSilver.name().toStdString());
}

TEST(ImageButtonPlacement, CentresOrCutsEquallyWithoutScaling) {
    struct Case {
        QSize button, picture;
        // The share of the button's height, counted from the top, in which the picture is centred;
        // the width is always used in full.
        float fraction;
        QPoint destination;
        QRect source;
    };
    // A picture larger than its box loses half the difference on both sides, with the half
    // truncated. For 40 against 31 that is 9 / 2 = 4, leaving 40 - 2 * 4 = 32 columns, one more
    // than the button has. In the last case the rows give (61 - 19) / 2 = 21, and 61 - 42 = 19
    // remain.
    const Case cases[] = {
        // larger button: centred in the box, whole picture
        {{100, 60}, {40, 30}, 1.0f, {30, 15}, {0, 0, 40, 30}},
        // box of H * 0.6 = 36 rows: centred in the upper part
        {{100, 60}, {40, 30}, 0.6f, {30, 3}, {0, 0, 40, 30}},
        // narrower and shorter: the middle of the picture
        {{30, 20}, {40, 30}, 1.0f, {0, 0}, {5, 5, 30, 20}},
        // odd differences truncate; the copy keeps the picture's parity
        {{31, 21}, {40, 30}, 1.0f, {0, 0}, {4, 4, 32, 22}},
        // 33 * 0.6 is 19.8: the box is 19 rows
        {{52, 33}, {88, 61}, 0.6f, {0, 0}, {18, 21, 52, 19}},
    };
    for (const Case& c : cases) {
        const PicturePlacement placement = PlacePicture(c.button, c.picture, c.fraction);
        EXPECT_EQ(placement.destination, c.destination)
            << c.button.width() << "x" << c.button.height();
        EXPECT_EQ(placement.source, c.source) << c.button.width() << "x" << c.button.height();
    }
}

TEST(ImageButtonDrawing, NarrowShortButtonShowsTheMiddleOfThePictureUnscaled) {
    TestApp();
    QImage picture = CoordinatePicture(40, 30);
    QImage image = Canvas({30, 20}, kMarker);
    QPainter painter(&image);
    // An empty caption and the pictures' own face colour, so that neither text nor recolouring
    // alters the pixels compared below. After the colour come the caption position and then the
    // image fraction.
    DrawImageButton(painter, {30, 20}, picture, {"", Qt::blue, 0.0f, 1.0f, QFont()}, false, kFace);
    painter.end();

    // Button pixel (x, y) inside the frame is picture pixel (x + 5, y + 5).
    for (QPoint p : {QPoint(4, 4), QPoint(15, 10), QPoint(25, 15)}) {
        // The first and last points are opposite corners of the area inside the frame. As every
        // picture pixel has its own colour, a shift or a scaling by even one pixel would show.
        EXPECT_EQ(image.pixel(p), picture.pixel(p + QPoint(5, 5))) << p.x() << "," << p.y();
    }
}

TEST(ImageButtonDrawing, RecolourFacePixelsOnlyWhenTheDesktopFaceDiffers) {
    QImage picture(4, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, kPictureFace);
    // One step of blue away from the face colour: only exact matches may be replaced, not similar
    // shades.
    picture.setPixel(1, 0, qRgb(236, 233, 217));
    picture.setPixel(2, 0, kPictureFace);
    picture.setPixel(3, 0, qRgb(1, 2, 3));

    // RecolourPictureFace changes the image it is given, so the unchanged original is kept to
    // compare with.
    QImage same = picture;
    RecolourPictureFace(same, kFace);
    EXPECT_EQ(same, picture);

    const QColor grey(200, 201, 202);
    RecolourPictureFace(picture, grey);
    EXPECT_EQ(picture.pixel(0, 0), grey.rgb());
    EXPECT_EQ(picture.pixel(1, 0), qRgb(236, 233, 217));
    EXPECT_EQ(picture.pixel(2, 0), grey.rgb());
    EXPECT_EQ(picture.pixel(3, 0), qRgb(1, 2, 3));
}

TEST(ImageButtonWidget, PaintingRecoloursTheLoadedPictureForGood) {
    TestApp();
    ImageButton button;
    button.resize(30, 20);
    button.picture = Canvas({10, 10}, kFace);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, QColor(100, 110, 120));
    button.setPalette(palette);
    const QImage shown = button.grab().toImage();

    // (15, 10) lies within the 10 x 10 picture, which covers columns 10 to 19 and rows 5 to 14 of
    // the 30 x 20 button.
    EXPECT_EQ(At(shown, 15, 10).name().toStdString(), QColor(100, 110, 120).name().toStdString());
    // The member itself has been rewritten, so the colour it was loaded with is no longer there
    // after the first paint.
    EXPECT_EQ(button.picture.pixelColor(0, 0).name().toStdString(),
              QColor(100, 110, 120).name().toStdString());
}

TEST(ImageButtonWidget, WithoutPictureNothingIsDrawnNotEvenTheFrame) {
    TestApp();
    QWidget parent;
    parent.resize(60, 40);
    // Without this the parent would not fill itself with the marker colour, and there would be no
    // known background to compare with.
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, kMarker);
    parent.setPalette(palette);
    auto* button = new ImageButton(&parent);
    button->setGeometry(10, 5, 40, 30);
    // Set on purpose: text alone must not bring up the button either.
    button->setText("Register");
    const QImage shown = parent.grab().toImage();

    const QRect drawn =
        BoundingBox(shown, shown.rect(), [](QColor c) { return !SameRgb(c, kMarker); });
    EXPECT_TRUE(drawn.isNull()) << drawn.x() << "," << drawn.y();
}

TEST(ImageButtonDrawing, CaptionTopSitsAtTheCaptionPositionAndIsCentred) {
    TestApp();
    // Picture and canvas are both white, so the red caption is all that the search can find.
    QImage picture = Canvas({4, 4}, Qt::white);
    QImage image = Canvas({120, 100}, Qt::white);
    QFont font("Liberation Mono", 12);
    QPainter painter(&image);
    DrawImageButton(painter, {120, 100}, picture, {"MMM", QColor(255, 0, 0), 0.5f, 1.0f, font},
                    false, kFace);
    painter.end();

    // Leaves out the four-pixel frame on each side. The loose limits on red and green also take in
    // the softened edges of the letters.
    const QRect caption = BoundingBox(image, QRect(4, 4, 112, 92),
                                      [](QColor c) { return c.red() > 200 && c.green() < 150; });
    ASSERT_FALSE(caption.isNull());
    // A position of 0.5 on a height of 100 puts the top of the text's box at row 50. The ink
    // starts a little lower, since capitals do not fill the box, but by no more than the font's
    // ascent.
    EXPECT_GE(caption.top(), 50);
    EXPECT_LE(caption.top(), 50 + QFontMetrics(font).ascent());
    EXPECT_NEAR(caption.center().x(), 60, 3);
}

TEST(ImageButtonResources, SetImageLoadsOnlyTheFirstPicture) {
    TestApp();
    ImageButton button;
    // The image fraction comes before the caption position here, the reverse of the order in the
    // settings passed to DrawImageButton.
    button.SetImage(5, 1.0f, 0.0f, Qt::black, "Exit");
    ASSERT_FALSE(button.picture.isNull());
    EXPECT_EQ(button.picture.size(), QSize(12, 10));
    EXPECT_EQ(button.caption, "Exit");

    // A second call with another number leaves the picture at its first size, while fraction,
    // position and colour all take the new values.
    button.SetImage(6, 0.5f, 0.25f, Qt::red);
    EXPECT_EQ(button.picture.size(), QSize(12, 10));
    EXPECT_FLOAT_EQ(button.imageFraction, 0.5f);
    EXPECT_FLOAT_EQ(button.captionPosition, 0.25f);
    EXPECT_EQ(button.captionColour, QColor(Qt::red));
    EXPECT_EQ(button.caption, "Exit");  // no caption given: the old one stays
}
