#pragma once
// Small painting helpers shared by every picture: colours, fonts and the
// compositing that turns a transparent drawing into a bitmap with a solid
// background (the strips' silver mask or the buttons' face colour).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <functional>

namespace pictures {

// Transparent-mask colour of toolbar strips.
inline const QColor kSilver{192, 192, 192};
// Button-face colour that image buttons recolour to the system's face colour.
inline const QColor kButtonFace{236, 233, 216};
// Colour that half-covered edge pixels of toolbar pictures are blended with:
// a light toolbar background, so edges stay smooth where the silver mask
// shows the toolbar through.
inline const QColor kToolbarBlend{236, 236, 236};

namespace ink {
inline const QColor kDark{43, 47, 54};
inline const QColor kNavy{26, 42, 74};
inline const QColor kBlue{31, 111, 209};
inline const QColor kLightBlue{120, 180, 240};
inline const QColor kGreen{46, 158, 68};
inline const QColor kRed{214, 47, 47};
inline const QColor kOrange{240, 138, 28};
inline const QColor kYellow{246, 196, 64};
inline const QColor kPaper{252, 252, 250};
inline const QColor kSteel{84, 102, 124};
inline const QColor kBrown{140, 90, 50};
inline const QColor kTeal{24, 150, 150};
}  // namespace ink

using Drawing = std::function<void(QPainter&)>;

// A transparent ARGB canvas of the given size with `draw` painted on it
// (antialiased).
QImage DrawTransparent(int width, int height, const Drawing& draw);

// Flattens a transparent drawing onto `background`: fully transparent pixels
// take exactly `background`; partly covered pixels are blended with `blend`;
// no drawn pixel is left exactly equal to `background`, so the background
// colour stays a reliable mask. The result is 24-bit RGB.
QImage Flatten(const QImage& drawing, const QColor& background, const QColor& blend);

// The same drawing with its colours washed out to a light grey: the look of a
// button that is not available in the current state.
QImage Greyed(const QImage& drawing);

// A brighter copy of a drawing: the look under the mouse pointer.
QImage Highlighted(const QImage& drawing);

// A sans-serif font of the given pixel size.
QFont SansFont(int pixelSize, bool bold = true);

// Draws `text` centred in `box`, shrinking the font until it fits the width.
void DrawFittedText(QPainter& painter, const QRectF& box, const QString& text, const QColor& colour,
                    int pixelSize, bool bold = true);

// Maps a 32 x 32 design grid onto `box` so glyphs can be drawn in fixed
// coordinates at any size.
void UseDesignGrid(QPainter& painter, const QRectF& box);

}  // namespace pictures
