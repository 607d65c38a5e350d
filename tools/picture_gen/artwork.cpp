/*
 * Paints the logos, the camera placeholder and the portrait with QPainter, each on an opaque
 * canvas of fixed size that is returned by value. Both logos go through Logo, which places emblem,
 * wordmark, rule and tagline at fixed coordinates and takes the word, font and colours from its
 * caller. The helpers share one painter and leave their pen and brush set on it, so a new step
 * must set what it needs. Later shapes cover earlier ones, which makes the drawing order part of
 * the picture.
 */
#include "tools/picture_gen/artwork.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "tools/picture_gen/paint_kit.h"

namespace pictures {

namespace {

QImage Canvas(int width, int height, const QColor& background) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

void Smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// Three flowing strokes, the station's sign for a breath sample.
void DrawBreathStream(QPainter& p, const QRectF& box, const QColor& colour) {
    for (int i = 0; i < 3; ++i) {
        // The strokes start at 30, 50 and 70 % of the box height, and their waves flatten from 10
        // to 8 to 6 % of it.
        const double y = box.top() + box.height() * (0.3 + 0.2 * i);
        const double amplitude = box.height() * (0.1 - 0.02 * i);
        QPainterPath stream;
        stream.moveTo(box.left(), y);
        // The control points lie two amplitudes above and then below the start, which gives an
        // S-curve; it ends half an amplitude higher than it began.
        stream.cubicTo(box.left() + box.width() * 0.3, y - amplitude * 2,
                       box.left() + box.width() * 0.55, y + amplitude * 2, box.right(),
                       y - amplitude * 0.5);
        QColor shade = colour;
        shade.setAlpha(255 - i * 60);
        p.setPen(QPen(shade, box.height() * (0.075 - 0.015 * i), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(stream);
    }
}

// A round emblem: a glowing ring with the breath stream inside.
void DrawEmblem(QPainter& p, QPointF centre, double radius, const QColor& glow,
                const QColor& deep) {
    QRadialGradient disc(centre, radius);
    disc.setColorAt(0, deep.lighter(160));
    disc.setColorAt(0.85, deep);
    disc.setColorAt(1, deep.darker(160));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(centre, radius, radius);
    // The sweep starts at the top of the circle. Its first and last stops have the same colour, so
    // no seam shows there, and the darkest point falls at the bottom.
    QConicalGradient ring(centre, 90);
    ring.setColorAt(0, glow);
    ring.setColorAt(0.5, glow.darker(170));
    ring.setColorAt(1, glow);
    p.setPen(QPen(QBrush(ring), radius * 0.09));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on 0.93 of the radius and 0.09 wide, so the ring covers 0.885 to 0.975
    // and stays inside the disc.
    p.drawEllipse(centre, radius * 0.93, radius * 0.93);
    // A square of half side 0.62 has its corners at about 0.877 of the radius, just within the
    // ring's inner edge.
    const double inner = radius * 0.62;
    DrawBreathStream(p, QRectF(centre.x() - inner, centre.y() - inner, inner * 2, inner * 2),
                     QColor(235, 250, 255));
}

// The station's name in large letters with a light-to-tinted fill, shrunk
// until it fits `maxWidth`.
void DrawWordmark(QPainter& p, const QString& word, QFont font, QPointF baseline, double maxWidth,
                  const QColor& top, const QColor& bottom) {
    QPainterPath letters;
    for (;;) {
        // addText appends to a path, so each try starts with an empty one.
        letters = QPainterPath();
        letters.addText(baseline, font, word);
        // Gives up at 20 pixels or less even when the word is still too wide, so the loop ends for
        // any word.
        if (letters.boundingRect().width() <= maxWidth || font.pixelSize() <= 20) {
            break;
        }
        font.setPixelSize(font.pixelSize() - 2);
    }
    const QRectF bounds = letters.boundingRect();
    // The gradient follows the measured outline, so a shrunk word still runs through the whole
    // colour range.
    QLinearGradient fill(0, bounds.top(), 0, bounds.bottom());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(letters);
}

void DrawTagline(QPainter& p, const QString& text, const QRectF& box, const QColor& colour) {
    QFont font = SansFont(14, false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

QImage Logo(const QColor& background, const QString& word, const QFont& wordFont,
            const QColor& glow, const QColor& deep, const QColor& letterTop,
            const QColor& letterBottom) {
    QImage image = Canvas(kLogoWidth, kLogoHeight, background);
    QPainter p(&image);
    Smooth(p);
    DrawEmblem(p, QPointF(112, 120), 78, glow, deep);
    DrawWordmark(p, word, wordFont, QPointF(212, 128), 244, letterTop, letterBottom);
    // Fades into the canvas colour, so the line seems to run out at its right end.
    QLinearGradient rule(212, 0, 460, 0);
    rule.setColorAt(0, glow);
    rule.setColorAt(1, background);
    p.setPen(QPen(QBrush(rule), 2));
    p.drawLine(QPointF(214, 146), QPointF(460, 146));
    DrawTagline(p, "BREATH ALCOHOL", QRectF(214, 152, 250, 20), QColor(200, 214, 228));
    DrawTagline(p, "TEST STATION", QRectF(214, 172, 250, 20), QColor(200, 214, 228));
    // Ends painting here; otherwise p would still be active on the image while the return value is
    // formed.
    p.end();
    return image;
}

}  // namespace

QImage QervoLogo() {
    QFont font = SansFont(72, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return Logo(kQervoViewBackground, "QERVO", font, QColor(70, 200, 255), QColor(18, 70, 150),
                QColor(255, 255, 255), QColor(120, 200, 255));
}

QImage BreathLogo() {
    QFont font("Liberation Serif");
    // Must be a pixel size: DrawWordmark shrinks by pixelSize, which is -1 for a font sized in
    // points and would stop its loop at the first try.
    font.setPixelSize(80);
    font.setBold(true);
    font.setItalic(true);
    return Logo(kBreathViewBackground, "Breath", font, QColor(90, 230, 170), QColor(16, 110, 100),
                QColor(255, 255, 255), QColor(140, 235, 200));
}

QImage NoImagePlaceholder() {
    QImage image = Canvas(640, 480, QColor(40, 44, 50));
    QPainter p(&image);
    Smooth(p);
    QLinearGradient shade(0, 0, 0, 480);
    shade.setColorAt(0, QColor(58, 63, 71));
    shade.setColorAt(1, QColor(30, 33, 38));
    p.fillRect(image.rect(), shade);
    const QColor line(176, 182, 191);
    p.setPen(QPen(line, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Camera body, viewfinder hump and lens.
    QPainterPath camera;
    camera.addRoundedRect(QRectF(200, 150, 240, 150), 22, 22);
    p.drawPath(camera);
    // An open line whose ends rest on the body's top edge at y = 150.
    p.drawPolyline(
        QPolygonF{QPointF(270, 150), QPointF(285, 122), QPointF(355, 122), QPointF(370, 150)});
    p.drawEllipse(QPointF(320, 225), 48, 48);
    p.drawEllipse(QPointF(320, 225), 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(line);
    p.drawEllipse(QPointF(412, 177), 8, 8);
    // Slash across it.
    p.setPen(QPen(QColor(30, 33, 38), 26, Qt::SolidLine, Qt::RoundCap));
    // The wider dark stroke goes first and leaves a gap of (26 - 12) / 2 = 7 pixels on each side
    // of the red one, which separates it from the camera's lines.
    p.drawLine(QPointF(190, 110), QPointF(450, 330));
    p.setPen(QPen(QColor(220, 70, 70), 12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(190, 110), QPointF(450, 330));
    p.setFont(SansFont(40, true));
    p.setPen(line);
    p.drawText(QRectF(0, 350, 640, 60), Qt::AlignCenter, "No image");
    p.end();
    return image;
}

QImage PersonPortrait() {
    QImage image = Canvas(320, 240, QColor(200, 210, 222));
    QPainter p(&image);
    Smooth(p);
    QRadialGradient backdrop(QPointF(160, 90), 220);
    backdrop.setColorAt(0, QColor(226, 233, 242));
    backdrop.setColorAt(1, QColor(160, 174, 192));
    p.fillRect(image.rect(), backdrop);
    // Set in image coordinates and used for body, neck and head alike, so the three shapes share
    // one continuous shading.
    QLinearGradient figure(0, 40, 0, 240);
    figure.setColorAt(0, QColor(112, 124, 142));
    figure.setColorAt(1, QColor(78, 88, 104));
    p.setPen(Qt::NoPen);
    p.setBrush(figure);
    QPainterPath body;
    body.moveTo(62, 240);
    body.cubicTo(62, 180, 100, 160, 160, 160);
    body.cubicTo(220, 160, 258, 180, 258, 240);
    body.closeSubpath();
    p.drawPath(body);
    // Runs from y = 128 to 168 and so overlaps both the head, which ends at 146, and the
    // shoulders, which begin at 160.
    p.drawRoundedRect(QRectF(144, 128, 32, 40), 10, 10);  // neck
    p.drawEllipse(QPointF(160, 98), 40, 48);              // head
    p.end();
    return image;
}

}  // namespace pictures
