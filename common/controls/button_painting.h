#pragma once
// Pixel-exact helpers shared by the owner-drawn controls.
#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <algorithm>

// A one-pixel line from `from` towards `to` with the end point left out, as
// the controls' frames are drawn side by side. Only horizontal and vertical lines.
inline void DrawSide(QPainter& painter, QPoint from, QPoint to, QColor colour) {
    if (from == to) {
        return;
    }
    const int dx = (to.x() > from.x()) - (to.x() < from.x());
    const int dy = (to.y() > from.y()) - (to.y() < from.y());
    const QPoint last = to - QPoint(dx, dy);
    const QPoint topLeft(std::min(from.x(), last.x()), std::min(from.y(), last.y()));
    const QPoint bottomRight(std::max(from.x(), last.x()), std::max(from.y(), last.y()));
    painter.fillRect(QRect(topLeft, bottomRight), colour);
}
