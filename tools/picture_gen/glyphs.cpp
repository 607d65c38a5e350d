/*
 * Draws the toolbar and button symbols as vector shapes. DrawGlyph saves the painter, lets
 * UseDesignGrid set it up for the target box, picks the drawing for the glyph and restores the
 * painter. The drawings use coordinates from about 0 to 32 with (16, 16) as the centre, and y
 * grows downwards. They leave their own pen and brush behind, so a shape that sets neither takes
 * those of the step before it. Shapes drawn later cover earlier ones, and several drawings rely on
 * that to hide line ends and edges.
 */
#include "tools/picture_gen/glyphs.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "tools/picture_gen/paint_kit.h"

namespace pictures {

namespace {

// Round caps reach half the pen width past each end point, so a line of width 3.6 is 1.8 longer at
// both ends than its coordinates say.
QPen Stroke(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The top and bottom are grid coordinates, not relative to a shape, so callers pass the extent of
// what they fill; beyond it the end colours continue.
QLinearGradient VerticalShade(double top, double bottom, const QColor& colour) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, colour.lighter(135));
    gradient.setColorAt(1, colour.darker(115));
    return gradient;
}

// The half size is measured along each axis: with 3 the arms run from -3 to 3 both ways and are
// about 8.5 long, plus the round caps.
void DrawCross(QPainter& p, QPointF centre, double half, const QColor& colour, double width) {
    p.setPen(Stroke(colour, width));
    p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

void DrawTick(QPainter& p, const QPolygonF& points, const QColor& colour, double width) {
    p.setBrush(Qt::NoBrush);
    // The darker line is 1.6 wider and goes first, so 0.8 of it stays visible as an outline on
    // each side.
    p.setPen(Stroke(colour.darker(140), width + 1.6));
    p.drawPolyline(points);
    p.setPen(Stroke(colour, width));
    p.drawPolyline(points);
}

// A plug whose pins point right, body from x to x + 10.
void DrawPlug(QPainter& p, double x) {
    p.setPen(Stroke(ink::kDark, 3.6));
    // The cable is drawn before the body, which covers its round end.
    p.drawLine(QPointF(0.5, 16), QPointF(x, 16));
    p.setPen(QPen(ink::kNavy, 0.8));
    p.setBrush(VerticalShade(8, 24, ink::kBlue));
    p.drawRoundedRect(QRectF(x, 8, 10, 16), 2.5, 2.5);
    p.setBrush(ink::kYellow.darker(115));
    // The two pins reach from x + 10 to x + 15; DrawConnect and DrawDisconnect choose x by where
    // they end.
    p.drawRect(QRectF(x + 10, 11, 5, 2.8));
    p.drawRect(QRectF(x + 10, 18.2, 5, 2.8));
}

// A wall socket whose opening faces left at x.
void DrawSocket(QPainter& p, double x) {
    p.setPen(Stroke(ink::kDark, 3.6));
    // Starts 1.5 inside the body's right edge, so that the body, drawn next, hides the cable's
    // round end.
    p.drawLine(QPointF(x + 7, 16), QPointF(31.5, 16));
    p.setPen(QPen(ink::kDark, 0.8));
    p.setBrush(VerticalShade(5, 27, ink::kGreen));
    p.drawRoundedRect(QRectF(x, 5, 8.5, 22), 2, 2);
}

void DrawPerson(QPainter& p, QPointF head, double scale, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(head, 3.2 * scale, 3.4 * scale);
    QPainterPath shoulders;
    const double top = head.y() + 4.2 * scale;
    shoulders.moveTo(head.x() - 6.5 * scale, top + 7.5 * scale);
    // Both control points lie at the top level, but the curve rises only three quarters of the way
    // to them. At scale 1 it peaks 6.1 below the head's centre, while the head ends at 3.4, which
    // leaves a gap as the neck.
    shoulders.cubicTo(head.x() - 6.5 * scale, top, head.x() + 6.5 * scale, top,
                      head.x() + 6.5 * scale, top + 7.5 * scale);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

void DrawLens(QPainter& p, QPointF centre, double radius) {
    p.setPen(Stroke(ink::kDark, 2.6));
    // The handle begins at about 0.99 of the radius from the centre, on the rim, and the glass
    // drawn afterwards covers the joint. For radius 9 at (13, 13) it ends at (29.2, 29.2).
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7),
               centre + QPointF(radius * 1.8, radius * 1.8));
    p.setPen(QPen(ink::kDark, 1.8));
    QRadialGradient glass(centre, radius);
    glass.setColorAt(0, QColor(225, 240, 255));
    glass.setColorAt(1, ink::kLightBlue);
    p.setBrush(glass);
    p.drawEllipse(centre, radius, radius);
}

void DrawArrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, double width) {
    const QPointF direction = to - from;
    // The two points must differ, since the direction is divided by this length.
    const double length = std::hypot(direction.x(), direction.y());
    const QPointF unit = direction / length;
    const QPointF normal(-unit.y(), unit.x());
    // Half the breadth of the arrowhead, whose length is 1.3 times this. For width 3.4 it is 7.5,
    // so the head is about 15 broad and 9.7 long.
    const double head = width * 2.2;
    p.setPen(Stroke(colour, width));
    // The shaft stops short of the tip, inside the head, so that its round cap does not stick out
    // beyond the point.
    p.drawLine(from, to - unit * head * 0.9);
    p.setPen(QPen(colour.darker(130), 0.6));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF{to, to - unit * head * 1.3 + normal * head,
                            to - unit * head * 1.3 - normal * head});
}

void DrawConnect(QPainter& p) {
    // The socket begins at x = 20 and the plug's pins end at 21.5. Drawn second, the pins lie
    // visibly over the socket's edge, as if plugged in.
    DrawSocket(p, 20);
    DrawPlug(p, 6.5);
}

void DrawDisconnect(QPainter& p) {
    // Here the pins end at 16 and the socket begins at 23.5; the cross fills that gap and touches
    // both parts.
    DrawSocket(p, 23.5);
    DrawPlug(p, 1);
    DrawCross(p, QPointF(20.5, 16), 5.5, ink::kRed, 3.4);
}

void DrawRegistration(QPainter& p) {
    p.setPen(QPen(ink::kNavy, 1));
    p.setBrush(ink::kPaper);
    p.drawRoundedRect(QRectF(1.5, 5, 27, 20), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink::kBlue);
    p.drawRect(QRectF(2, 5.5, 26, 4.5));
    DrawPerson(p, QPointF(8.5, 14.5), 0.85, ink::kSteel);
    p.setPen(Stroke(ink::kSteel.lighter(130), 1.4));
    p.drawLine(QPointF(15, 14), QPointF(25, 14));
    p.drawLine(QPointF(15, 18), QPointF(22, 18));
    // The white outline sets the round badge off from the card beneath it.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(ink::kGreen);
    p.drawEllipse(QPointF(25, 25), 6, 6);
    p.setPen(Stroke(Qt::white, 2.2));
    p.drawLine(QPointF(25, 21.6), QPointF(25, 28.4));
    p.drawLine(QPointF(21.6, 25), QPointF(28.4, 25));
}

void DrawMeasure(QPainter& p) {
    // Breath cloud drifting into the mouthpiece.
    p.setPen(Stroke(ink::kLightBlue, 1.6));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QPainterPath wave;
        // The waves lie at y = 3, 6.4 and 9.8 and end at x = 11, before the mouthpiece at 14.5.
        const double y = 3 + i * 3.4;
        wave.moveTo(1, y);
        wave.cubicTo(3, y - 2, 5, y + 2, 7.5, y);
        wave.cubicTo(9, y - 1.4, 10, y - 0.6, 11, y);
        p.drawPath(wave);
    }
    // Mouthpiece.
    p.setPen(QPen(ink::kNavy, 0.8));
    p.setBrush(QColor(235, 244, 252));
    p.drawRoundedRect(QRectF(14.5, 0.5, 5, 8), 1.2, 1.2);
    // Body.
    QLinearGradient body(9, 0, 25, 0);
    body.setColorAt(0, ink::kBlue.lighter(125));
    body.setColorAt(1, ink::kNavy);
    p.setBrush(body);
    // Begins at y = 7 and covers the lower 1.5 of the mouthpiece, so the two look joined. The
    // outline is still the mouthpiece's pen.
    p.drawRoundedRect(QRectF(9.5, 7, 15, 24.5), 4, 4);
    // Display with a reading.
    p.setBrush(QColor(20, 40, 30));
    p.drawRoundedRect(QRectF(11.5, 10, 11, 7), 1, 1);
    p.setPen(Stroke(QColor(90, 240, 120), 1.2));
    p.drawLine(QPointF(13.5, 13.5), QPointF(15, 13.5));
    p.drawPoint(QPointF(16.3, 15.3));
    p.drawLine(QPointF(17.6, 13.5), QPointF(20.5, 13.5));
    // Keys.
    p.setPen(Qt::NoPen);
    p.setBrush(ink::kOrange);
    p.drawEllipse(QPointF(14, 22), 1.7, 1.7);
    p.setBrush(ink::kGreen.lighter(120));
    p.drawEllipse(QPointF(20, 22), 1.7, 1.7);
    p.setBrush(QColor(235, 244, 252));
    p.drawRoundedRect(QRectF(13, 26, 8, 1.6), 0.8, 0.8);
}

void DrawResult(QPainter& p) {
    QPainterPath sheet;
    sheet.moveTo(6, 1.5);
    sheet.lineTo(21, 1.5);
    sheet.lineTo(27, 7.5);
    sheet.lineTo(27, 30.5);
    sheet.lineTo(6, 30.5);
    sheet.closeSubpath();
    p.setPen(QPen(ink::kNavy, 1));
    p.setBrush(ink::kPaper);
    p.drawPath(sheet);
    p.setBrush(QColor(210, 222, 236));
    // Fills the triangle next to the cut corner of the sheet, as the folded-over flap.
    p.drawPolygon(QPolygonF{QPointF(21, 1.5), QPointF(21, 7.5), QPointF(27, 7.5)});
    p.setPen(Stroke(ink::kSteel.lighter(140), 1.3));
    p.drawLine(QPointF(9, 6), QPointF(17, 6));
    p.drawLine(QPointF(9, 9.5), QPointF(19, 9.5));
    p.setPen(QPen(ink::kNavy, 0.6));
    const QColor bars[] = {ink::kGreen, ink::kBlue, ink::kOrange, ink::kRed};
    const double heights[] = {7, 12, 9, 15};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(bars[i]);
        // All bars stand on y = 27.5, so the height is subtracted to find the top: the last one,
        // 15 high, starts at x = 21.6 and y = 12.5. A step of 4.2 leaves 1 between bars.
        p.drawRect(QRectF(9 + i * 4.2, 27.5 - heights[i], 3.2, heights[i]));
    }
    p.setPen(Stroke(ink::kNavy, 1));
    p.drawLine(QPointF(8.5, 27.8), QPointF(25, 27.8));
}

void DrawSetting(QPainter& p) {
    const QPointF centre(16, 16);
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth takes four points, 11.25 degrees apart. Points 0 and 1, at about -16.9 and
        // -5.6 degrees, have radius 15 and form the tip; points 2 and 3, at 5.6 and 16.9, have
        // 11.2 and form the valley. The pattern then repeats for the next tooth.
        const double angle = (i - 1.5) * std::numbers::pi / (teeth * 2);
        const double radius = (i % 4 < 2) ? 15 : 11.2;
        const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        if (i == 0) {
            gear.moveTo(point);
        } else {
            gear.lineTo(point);
        }
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, 4.6, 4.6);
    QRadialGradient steel(QPointF(12, 11), 20);
    steel.setColorAt(0, QColor(130, 165, 215));
    steel.setColorAt(1, QColor(52, 82, 130));
    p.setPen(QPen(ink::kDark, 0.9));
    p.setBrush(steel);
    // The hole is cut out of the shape instead of being painted over, so whatever lies behind the
    // glyph shows through.
    p.drawPath(gear.subtracted(hole));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 74, 92), 1.2));
    p.drawEllipse(centre, 8, 8);
}

void DrawExit(QPainter& p) {
    p.setPen(QPen(ink::kDark, 1));
    p.setBrush(QColor(70, 52, 36));
    p.drawRect(QRectF(3, 2, 15, 28));
    QLinearGradient wood(5, 0, 14, 0);
    wood.setColorAt(0, ink::kBrown.lighter(140));
    wood.setColorAt(1, ink::kBrown);
    p.setBrush(wood);
    // The door leaf: its left edge fills the frame from 2 to 30, while the right edge runs from 5
    // to 31, which makes it look swung open towards the viewer.
    p.drawPolygon(QPolygonF{QPointF(3, 2), QPointF(12, 5), QPointF(12, 31), QPointF(3, 30)});
    p.setPen(Qt::NoPen);
    p.setBrush(ink::kYellow);
    p.drawEllipse(QPointF(10, 17), 1.2, 1.2);
    // Starts in the part of the dark doorway that the leaf leaves free, x = 12 to 18, and points
    // out of it.
    DrawArrow(p, QPointF(14, 16), QPointF(31, 16), ink::kRed, 3.4);
}

void DrawBackup(QPainter& p) {
    QLinearGradient drum(6, 0, 26, 0);
    drum.setColorAt(0, ink::kBlue.lighter(130));
    drum.setColorAt(0.5, ink::kBlue);
    drum.setColorAt(1, ink::kNavy);
    p.setPen(QPen(ink::kNavy, 1));
    p.setBrush(drum);
    QPainterPath body;
    body.moveTo(5, 15);
    body.lineTo(5, 27);
    // Angles are in degrees here. The arc begins at 180, the point (5, 27) where the path already
    // is, and runs through the bottom to (27, 27).
    body.arcTo(QRectF(5, 24, 22, 6), 180, 180);
    body.lineTo(27, 15);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(ink::kLightBlue);
    // The lid is centred on y = 15 and hides the straight top edge of the body.
    p.drawEllipse(QRectF(5, 12, 22, 6));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink::kLightBlue, 0.9));
    // Unlike arcTo above, drawArc counts in sixteenths of a degree, hence the factor 16.
    p.drawArc(QRectF(5, 18, 22, 6), 180 * 16, 180 * 16);
    DrawArrow(p, QPointF(16, 0.5), QPointF(16, 15.5), ink::kGreen, 3.6);
}

void DrawConfirm(QPainter& p) {
    DrawTick(p, QPolygonF{QPointF(4, 17), QPointF(12.5, 25.5), QPointF(28, 6.5)}, ink::kGreen, 4.6);
}

void DrawDelete(QPainter& p) {
    p.setPen(QPen(ink::kDark, 0.9));
    p.setBrush(ink::kSteel);
    p.drawRoundedRect(QRectF(11.5, 2, 9, 4), 1.2, 1.2);
    p.drawRoundedRect(QRectF(5, 5, 22, 4), 1.5, 1.5);
    p.setBrush(VerticalShade(9, 31, ink::kSteel));
    // Narrows from 18 at the top to 14 at the bottom; the shading range matches its height.
    p.drawPolygon(QPolygonF{QPointF(7, 9), QPointF(25, 9), QPointF(23, 31), QPointF(9, 31)});
    p.setPen(Stroke(QColor(150, 168, 190), 1.3));
    for (double x : {12.0, 16.0, 20.0}) {
        p.drawLine(QPointF(x, 12), QPointF(x, 28));
    }
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(ink::kRed);
    p.drawEllipse(QPointF(24.5, 24.5), 6.5, 6.5);
    DrawCross(p, QPointF(24.5, 24.5), 3, Qt::white, 2.2);
}

void DrawFolder(QPainter& p) {
    p.setPen(QPen(ink::kBrown, 0.9));
    p.setBrush(ink::kYellow.darker(112));
    QPainterPath back;
    back.moveTo(2, 6);
    back.lineTo(11, 6);
    back.lineTo(13.5, 9);
    back.lineTo(28, 9);
    back.lineTo(28, 27);
    back.lineTo(2, 27);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(ink::kPaper);
    // Drawn between back and front, so only the strip from y = 11 to 14 and a little at the
    // slanted left edge stay visible.
    p.drawRect(QRectF(5, 11, 20, 12));
    QLinearGradient front(0, 13, 0, 27);
    front.setColorAt(0, ink::kYellow.lighter(115));
    front.setColorAt(1, ink::kOrange);
    p.setBrush(front);
    p.drawPolygon(QPolygonF{QPointF(6, 14), QPointF(31, 14), QPointF(28, 27), QPointF(2, 27)});
}

void DrawPrinter(QPainter& p) {
    p.setPen(QPen(ink::kDark, 0.9));
    p.setBrush(ink::kPaper);
    p.drawRect(QRectF(8, 2, 16, 12));
    p.setBrush(VerticalShade(11, 24, ink::kSteel));
    // Covers the lower end of the blank sheet, from y = 11, so that the sheet seems to go into the
    // printer.
    p.drawRoundedRect(QRectF(2, 11, 28, 13), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink::kGreen.lighter(130));
    p.drawEllipse(QPointF(25.5, 15), 1.3, 1.3);
    p.setPen(QPen(ink::kDark, 0.9));
    p.setBrush(ink::kPaper);
    // This sheet is drawn after the body and therefore lies in front of it, as if coming out.
    p.drawRect(QRectF(8, 19, 16, 12));
    p.setPen(Stroke(ink::kBlue, 1.2));
    p.drawLine(QPointF(10.5, 23), QPointF(21.5, 23));
    p.drawLine(QPointF(10.5, 26), QPointF(18.5, 26));
}

void DrawSpreadsheet(QPainter& p) {
    p.setPen(QPen(ink::kDark, 0.9));
    p.setBrush(ink::kPaper);
    p.drawRect(QRectF(2, 3, 22, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(ink::kGreen);
    p.drawRect(QRectF(2.5, 3.5, 21, 5));
    p.setPen(QPen(ink::kGreen.darker(120), 0.8));
    // The first line falls on the lower edge of the green heading, 3.5 + 5 = 8.5.
    for (double y : {8.5, 13.5, 18.5, 23.5}) {
        p.drawLine(QPointF(2.5, y), QPointF(23.5, y));
    }
    for (double x : {9.5, 16.5}) {
        p.drawLine(QPointF(x, 3.5), QPointF(x, 28.5));
    }
    DrawArrow(p, QPointF(16, 21), QPointF(31.5, 21), ink::kOrange, 3.2);
}

void DrawFilterApply(QPainter& p) {
    p.setPen(QPen(ink::kDark, 0.9));
    p.setBrush(VerticalShade(2, 20, ink::kBlue));
    p.drawPolygon(QPolygonF{QPointF(2, 3), QPointF(24, 3), QPointF(16, 14), QPointF(16, 26),
                            QPointF(10, 29), QPointF(10, 14)});
    p.setBrush(ink::kLightBlue);
    // The flat ellipse covers the funnel's straight top edge at y = 3 and gives it an open rim.
    p.drawEllipse(QRectF(2, 1.5, 22, 3.5));
    DrawTick(p, QPolygonF{QPointF(17, 22), QPointF(21, 26.5), QPointF(30, 15)}, ink::kGreen, 3.2);
}

void DrawStop(QPainter& p) {
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // The offset of 22.5 degrees turns the corners away from the axes, so the octagon has flat
        // sides at the top, bottom, left and right; without it a corner would point up.
        const double angle = (i * 45 + 22.5) * std::numbers::pi / 180;
        octagon << QPointF(16 + 14.5 * std::cos(angle), 16 + 14.5 * std::sin(angle));
    }
    p.setPen(QPen(ink::kRed.darker(150), 1));
    p.setBrush(VerticalShade(1, 31, ink::kRed));
    p.drawPolygon(octagon);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10, 10, 12, 12), 1.5, 1.5);
}

void DrawForward(QPainter& p, double left, double width, const QColor& colour) {
    p.setPen(QPen(colour.darker(140), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(VerticalShade(4, 28, colour));
    p.drawPolygon(QPolygonF{QPointF(left, 4), QPointF(left + width, 16), QPointF(left, 28)});
}

void DrawCancel(QPainter& p) {
    p.setPen(QPen(ink::kDark, 1));
    p.setBrush(VerticalShade(2, 30, ink::kSteel));
    p.drawEllipse(QPointF(16, 16), 14, 14);
    DrawCross(p, QPointF(16, 16), 6, Qt::white, 3.6);
}

void DrawSelectSubject(QPainter& p) {
    p.setPen(QPen(ink::kNavy, 0.9));
    p.setBrush(ink::kPaper);
    p.drawRect(QRectF(11, 2, 19, 22));
    p.setPen(Stroke(ink::kBlue, 1.6));
    for (double y : {7.0, 12.0, 17.0}) {
        p.drawLine(QPointF(14, y), QPointF(27, y));
    }
    // The shoulders reach to x = 14.8 and overlap the page's left edge at 11, so the figure must
    // come after the page.
    DrawPerson(p, QPointF(8, 12), 1.05, ink::kSteel);
    DrawLens(p, QPointF(21, 21), 5);
}

void DrawSortArrow(QPainter& p, bool up) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 96, 110));
    if (up) {
        // The tip is at the smaller y, which is the upper end.
        p.drawPolygon(QPolygonF{QPointF(16, 4), QPointF(29, 28), QPointF(3, 28)});
    } else {
        p.drawPolygon(QPolygonF{QPointF(3, 4), QPointF(29, 4), QPointF(16, 28)});
    }
}

}  // namespace

void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box) {
    painter.save();
    UseDesignGrid(painter, box);
    // There is no default case: a value outside the list draws nothing, and compilers can warn
    // about a glyph that was added without a drawing.
    switch (glyph) {
        case Glyph::Connect:
            DrawConnect(painter);
            break;
        case Glyph::Disconnect:
            DrawDisconnect(painter);
            break;
        case Glyph::Registration:
            DrawRegistration(painter);
            break;
        case Glyph::Measure:
            DrawMeasure(painter);
            break;
        case Glyph::Result:
            DrawResult(painter);
            break;
        case Glyph::Setting:
            DrawSetting(painter);
            break;
        case Glyph::Exit:
            DrawExit(painter);
            break;
        case Glyph::Backup:
            DrawBackup(painter);
            break;
        case Glyph::Confirm:
            DrawConfirm(painter);
            break;
        case Glyph::Delete:
            DrawDelete(painter);
            break;
        case Glyph::Folder:
            DrawFolder(painter);
            break;
        case Glyph::Printer:
            DrawPrinter(painter);
            break;
        case Glyph::Spreadsheet:
            DrawSpreadsheet(painter);
            break;
        case Glyph::Magnifier:
            DrawLens(painter, QPointF(13, 13), 9);
            break;
        case Glyph::FilterApply:
            DrawFilterApply(painter);
            break;
        case Glyph::Stop:
            DrawStop(painter);
            break;
        case Glyph::FastStart:
            // The first triangle spans x = 2 to 16 and the second 15 to 30, so the second covers
            // the tip of the first.
            DrawForward(painter, 2, 14, ink::kOrange);
            DrawForward(painter, 15, 15, ink::kOrange);
            break;
        case Glyph::Start:
            DrawForward(painter, 6, 22, ink::kGreen);
            break;
        case Glyph::Cancel:
            DrawCancel(painter);
            break;
        case Glyph::SelectSubject:
            DrawSelectSubject(painter);
            break;
        case Glyph::SortUp:
            DrawSortArrow(painter, true);
            break;
        case Glyph::SortDown:
            DrawSortArrow(painter, false);
            break;
    }
    // Undoes the grid as well as the pens and brushes for the caller. It must be reached on every
    // path, so the cases break and none returns.
    painter.restore();
}

}  // namespace pictures
