/*
 * Paints pictures on a transparent canvas, optionally recolours them, and flattens them to opaque
 * RGB with a solid background. The usual path is DrawTransparent, then Greyed or Highlighted, then
 * Flatten. Recolouring has to come before flattening: it changes colours but keeps alpha, so empty
 * pixels are still recognised as background, whereas afterwards it would shift the mask colour as
 * well.
 */
#include "tools/picture_gen/paint_kit.h"

#include <QFontMetricsF>
#include <algorithm>

namespace pictures {

namespace {

// Pixels this transparent count as background; anything fainter would only
// leave a haze around the drawing.
constexpr int kMinimumAlpha = 8;

QRgb MapColour(QRgb pixel, const std::function<QColor(const QColor&)>& change) {
    QColor colour = QColor::fromRgba(pixel);
    QColor changed = change(colour);
    // The change functions return opaque colours, so the old alpha is put back; without this the
    // empty background would turn solid.
    changed.setAlpha(colour.alpha());
    return changed.rgba();
}

QImage MapPixels(const QImage& drawing, const std::function<QColor(const QColor&)>& change) {
    // Unpremultiplied ARGB32 gives the true colour of half-covered pixels, which premultiplied
    // values would show too dark. The caller's drawing is left unchanged.
    QImage image = drawing.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = MapColour(line[x], change);
        }
    }
    return image;
}

}  // namespace

QImage DrawTransparent(int width, int height, const Drawing& draw) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(painter);
    painter.end();
    return image;
}

QImage Flatten(const QImage& drawing, const QColor& background, const QColor& blend) {
    const QImage source = drawing.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_RGB888);
    const QRgb backgroundRgb = background.rgb();
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            QRgb out = backgroundRgb;
            if (alpha >= kMinimumAlpha) {
                auto mix = [alpha](int front, int back) {
                    // Adding 127 rounds to the nearest value instead of down. With front 43, back
                    // 236 and alpha 128 the sum is 35476, which gives 139.
                    return (front * alpha + back * (255 - alpha) + 127) / 255;
                };
                out = qRgb(mix(qRed(in[x]), blend.red()), mix(qGreen(in[x]), blend.green()),
                           mix(qBlue(in[x]), blend.blue()));
                if (out == backgroundRgb) {
                    // Keep drawn pixels out of the mask colour.
                    out = qRgb(std::min(qRed(out) + 1, 255), qGreen(out), qBlue(out));
                    // Still equal only if red was already 255 and could not go up, so it steps
                    // down to 254 instead.
                    if (out == backgroundRgb) {
                        out = qRgb(qRed(out) - 1, qGreen(out), qBlue(out));
                    }
                }
            }
            result.setPixel(x, y, out);
        }
    }
    return result;
}

QImage Greyed(const QImage& drawing) {
    return MapPixels(drawing, [](const QColor& colour) {
        const int luminance = qGray(colour.rgb());
        // Squeezes brightness into 118 for black up to 232 for white, so the shapes stay readable
        // but pale.
        const int grey = 118 + luminance * 45 / 100;
        return QColor(grey, grey, grey);
    });
}

QImage Highlighted(const QImage& drawing) {
    return MapPixels(drawing, [](const QColor& colour) {
        // Moves a channel 14% of its way to 255: 43 becomes 72, and 255 stays put, so nothing
        // overflows.
        auto lift = [](int value) { return value + (255 - value) * 14 / 100; };
        return QColor(lift(colour.red()), lift(colour.green()), lift(colour.blue()));
    });
}

QFont SansFont(int pixelSize, bool bold) {
    QFont font("Liberation Sans");
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void DrawFittedText(QPainter& painter, const QRectF& box, const QString& text, const QColor& colour,
                    int pixelSize, bool bold) {
    QFont font = SansFont(pixelSize, bold);
    // Only the width is checked, and shrinking stops at 6 pixels, so a very long text can still be
    // wider than the box.
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > box.width()) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

// The transform stays on the painter, so a caller that draws more afterwards must save and restore
// around it. For a box at (29, 2) sized 38 x 36, grid point (16, 16) lands on (48, 20); a box that
// is not square stretches the drawing.
void UseDesignGrid(QPainter& painter, const QRectF& box) {
    painter.translate(box.topLeft());
    painter.scale(box.width() / 32.0, box.height() / 32.0);
}

}  // namespace pictures
