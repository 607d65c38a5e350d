#pragma once
// Small helpers for tests that look at rendered pixels.
#include <QColor>
#include <QImage>
#include <QRect>
#include <functional>

// A canvas of one colour, so that untouched pixels are easy to tell.
inline QImage Canvas(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline QColor At(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// The bounding box of the pixels inside `area` for which `match` holds (null if none).
inline QRect BoundingBox(const QImage& image, const QRect& area,
                         const std::function<bool(QColor)>& match) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (match(image.pixelColor(x, y))) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

inline bool SameRgb(QColor a, QColor b) {
    return a.rgb() == b.rgb();
}
