/*
 * Paints push buttons from a bitmap, a caption and a bevel drawn pixel by pixel. SetImage stores
 * the picture and the layout fractions; paintEvent gathers them into an ImageButtonLook and calls
 * DrawImageButton, which recolours the picture's face, places it, writes the caption and draws the
 * bevel on top. The drawing functions take what they need as arguments, so they work on any
 * painter, but the picture passed in is changed in place.
 */
#include "common/controls/image_button.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "common/controls/button_painting.h"
#include "platform/resources.h"

namespace {

const QColor kBlack(0, 0, 0);
const QColor kSilver(192, 192, 192);
// The bevel uses this fixed colour for its face-coloured sides, while the picture's face pixels
// follow the colour given by the caller.
const QColor kFace(236, 233, 216);
const QColor kWhite(255, 255, 255);

// Corners of ring k (counted from the outside) of a w x h button.
struct Ring {
    QPoint topLeft, topRight, bottomRight, bottomLeft;
};

// Coordinates are those of the last pixel inside the ring: for a 20 x 10 button, ring 0 reaches
// (19, 9) and ring 1 goes from (1, 1) to (18, 8).
Ring RingAt(QSize button, int k) {
    const int right = button.width() - 1 - k;
    const int bottom = button.height() - 1 - k;
    return {{k, k}, {right, k}, {right, bottom}, {k, bottom}};
}

// The four sides run clockwise, and DrawSide leaves out the end point, so each corner is painted
// by the side that starts there. The bottom left corner takes the left side's colour and the top
// right corner the right side's, which matters where the sides differ in colour.
void DrawLeftSide(QPainter& p, const Ring& r, QColor c) {
    DrawSide(p, r.bottomLeft, r.topLeft, c);
}
void DrawTopSide(QPainter& p, const Ring& r, QColor c) {
    DrawSide(p, r.topLeft, r.topRight, c);
}
void DrawRightSide(QPainter& p, const Ring& r, QColor c) {
    DrawSide(p, r.topRight, r.bottomRight, c);
}
void DrawBottomSide(QPainter& p, const Ring& r, QColor c) {
    DrawSide(p, r.bottomRight, r.bottomLeft, c);
}

// One axis of the placement: where the picture starts and which slice shows.
struct AxisPlacement {
    int destination, source, length;
};

// A smaller picture is centred: 6 in a box of 10 starts at 2. A larger one is cropped alike at
// both ends: 15 in a box of 10 skips 2 at each end and shows 11. With an odd excess the slice is
// thus one pixel longer than the box.
AxisPlacement PlaceAxis(int box, int picture) {
    if (box >= picture) {
        return {(box - picture) / 2, 0, picture};
    }
    const int source = (picture - box) / 2;
    return {0, source, picture - 2 * source};
}

}  // namespace

void RecolourPictureFace(QImage& picture, QColor face) {
    if (picture.isNull() || face.rgb() == kPictureFace) {
        return;
    }
    // The loop below reads a scan line as 32-bit pixels, so other formats must be converted first
    // or their bytes would be misread.
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32) {
        picture = picture.convertToFormat(QImage::Format_RGB32);
    }
    const QRgb faceRgb = face.rgb() & RGB_MASK;
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Compares colour without alpha and puts the pixel's own alpha back, so transparency
            // is kept. Running this again with the same face changes nothing.
            if ((line[x] & RGB_MASK) == (kPictureFace & RGB_MASK)) {
                line[x] = (line[x] & ~RGB_MASK) | faceRgb;
            }
        }
    }
}

PicturePlacement PlacePicture(QSize button, QSize picture, float imageFraction) {
    // The picture is centred in the upper part of the button, whose height is cut to a whole
    // pixel: 50 high with a fraction of 0.75 gives a box of 37. Across, the full width is used.
    const int boxHeight = static_cast<int>(static_cast<float>(button.height()) * imageFraction);
    const AxisPlacement x = PlaceAxis(button.width(), picture.width());
    const AxisPlacement y = PlaceAxis(boxHeight, picture.height());
    return {{x.destination, y.destination}, {x.source, y.source, x.length, y.length}};
}

void DrawButtonBevel(QPainter& painter, QSize button, bool pressed) {
    const Ring outer = RingAt(button, 0);
    DrawLeftSide(painter, outer, kBlack);
    DrawTopSide(painter, outer, kBlack);
    DrawRightSide(painter, outer, kBlack);
    DrawBottomSide(painter, outer, kBlack);

    // Raised: silver on the right and bottom of rings 1 and 2, face colour on ring 3 and along the
    // left and top.
    if (!pressed) {
        for (int k : {1, 2}) {
            DrawRightSide(painter, RingAt(button, k), kSilver);
            DrawBottomSide(painter, RingAt(button, k), kSilver);
        }
        DrawRightSide(painter, RingAt(button, 3), kFace);
        DrawBottomSide(painter, RingAt(button, 3), kFace);
        for (int k : {1, 2, 3}) {
            DrawLeftSide(painter, RingAt(button, k), kFace);
            DrawTopSide(painter, RingAt(button, k), kFace);
        }
    } else {
        // Pressed: the black frame becomes two pixels wide, and rings 2 and 3 are silver on the
        // right and bottom and white on the left and top.
        const Ring second = RingAt(button, 1);
        DrawLeftSide(painter, second, kBlack);
        DrawTopSide(painter, second, kBlack);
        DrawRightSide(painter, second, kBlack);
        DrawBottomSide(painter, second, kBlack);
        for (int k : {2, 3}) {
            DrawRightSide(painter, RingAt(button, k), kSilver);
            DrawBottomSide(painter, RingAt(button, k), kSilver);
        }
        for (int k : {2, 3}) {
            DrawLeftSide(painter, RingAt(button, k), kWhite);
            DrawTopSide(painter, RingAt(button, k), kWhite);
        }
    }

    const int right = button.width() - 1;
    const int bottom = button.height() - 1;
    // Has to come last, as it replaces the four corner pixels of the black outer ring.
    for (QPoint corner :
         {QPoint(0, 0), QPoint(right, 0), QPoint(right, bottom), QPoint(0, bottom)}) {
        painter.fillRect(QRect(corner, QSize(1, 1)), kWhite);
    }
}

void DrawImageButton(QPainter& painter, QSize button, QImage& picture, const ImageButtonLook& look,
                     bool pressed, QColor face) {
    // Without a picture nothing at all is painted, neither caption nor bevel.
    if (picture.isNull()) {
        return;
    }
    painter.save();
    RecolourPictureFace(picture, face);
    const PicturePlacement placement = PlacePicture(button, picture.size(), look.imageFraction);
    painter.drawImage(placement.destination, picture, placement.source);

    // The caption is drawn even when empty, with its top at H * captionPosition.
    const QString caption = QString::fromLatin1(look.caption);
    const QFontMetrics metrics(look.font);
    // Centres the caption by its measured width; one wider than the button starts at a negative x
    // and is cut at both sides.
    const int x = (button.width() - metrics.horizontalAdvance(caption)) / 2;
    const int y = static_cast<int>(static_cast<float>(button.height()) * look.captionPosition);
    painter.setFont(look.font);
    painter.setPen(look.captionColour);
    // drawText takes the baseline, so the ascent is added to turn the caption's top into it.
    painter.drawText(x, y + metrics.ascent(), caption);

    // Drawn after picture and caption so that the frame covers whatever reaches into the outer
    // four pixels.
    DrawButtonBevel(painter, button, pressed);
    painter.restore();
}

// Owner-drawn buttons never become a dialog's default button by themselves.
ImageButton::ImageButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
}

void ImageButton::SetImage(int bitmapId, float fraction, float textPosition, QColor textColour,
                           const char* text) {
    // The bitmap is loaded just while there is no picture, so a further call can change layout and
    // caption but keeps the picture already set.
    if (picture.isNull()) {
        picture = LoadBitmapResource(bitmapId);
    }
    imageFraction = fraction;
    captionPosition = textPosition;
    captionColour = textColour;
    // A null text leaves the caption as it was, whereas an empty one clears it.
    if (text != nullptr) {
        // The caption field holds at most 255 characters.
        caption.assign(text, strnlen(text, 255));
    }
    update();
}

// Does not call the base class, so nothing of the desktop's button look is drawn. Font, face
// colour and pressed state are read afresh at each paint.
void ImageButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const ImageButtonLook look{caption, captionColour, captionPosition, imageFraction, font()};
    DrawImageButton(painter, size(), picture, look, isDown(), palette().color(QPalette::Button));
}
