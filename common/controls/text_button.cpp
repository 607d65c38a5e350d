#include "common/controls/text_button.h"

#include <QPaintEvent>
#include <QPainter>

void DrawTextButton(QPainter& painter, QSize button, const TextButtonLook& look) {
    painter.save();
    const QRect area(QPoint(0, 0), button);
    if ((look.fillColour & RGB_MASK) != 0) {
        painter.fillRect(area, QColor(look.fillColour));  // QColor(QRgb) ignores alpha
    }

    const QString text = QString::fromLatin1(look.text);
    const QFontMetrics metrics(look.font);
    const int x = (button.width() - metrics.horizontalAdvance(text)) / 2;
    const int y = (button.height() - metrics.height()) / 2;
    painter.setFont(look.font);
    painter.setPen(look.textColour);
    painter.drawText(x, y + metrics.ascent(), text);

    if (look.border != 0) {
        // The whole outline, in the default black pen.
        const QColor pen(0, 0, 0);
        const int right = button.width() - 1;
        const int bottom = button.height() - 1;
        painter.fillRect(QRect(0, 0, button.width(), 1), pen);
        painter.fillRect(QRect(0, bottom, button.width(), 1), pen);
        painter.fillRect(QRect(0, 0, 1, button.height()), pen);
        painter.fillRect(QRect(right, 0, 1, button.height()), pen);
    }
    painter.restore();
}

// Owner-drawn buttons never become a dialog's default button by themselves.
CTextButton::CTextButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
}

QFont CTextButton::DrawingFont() const {
    if (fontChoice == 0 && fontA) {
        return *fontA;
    }
    if (fontChoice == 1 && fontB) {
        return *fontB;
    }
    return font();
}

void CTextButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DrawTextButton(painter, size(), {DrawingFont(), border, fillColour, text, textColour});
}
