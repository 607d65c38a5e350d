#include "common/controls/text_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>

namespace {

// Assistive tools read the display as the text it shows (a result such as
// "0.045"); the accessible name set by its dialog says what the display is.
class TextButtonAccessible : public QAccessibleWidget {
  public:
    explicit TextButtonAccessible(TextButton* button)
        : QAccessibleWidget(button, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        const auto* button = static_cast<const TextButton*>(widget());
        const QString shown = QString::fromLatin1(button->text);
        if (kind == QAccessible::Name) {
            return shown.isEmpty() ? button->accessibleName() : shown;
        }
        if (kind == QAccessible::Description) {
            return button->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* TextButtonAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TextButton") && object != nullptr && object->isWidgetType()) {
        return new TextButtonAccessible(static_cast<TextButton*>(object));
    }
    return nullptr;
}

}  // namespace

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
TextButton::TextButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&TextButtonAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

QFont TextButton::DrawingFont() const {
    if (fontChoice == 0 && fontA) {
        return *fontA;
    }
    if (fontChoice == 1 && fontB) {
        return *fontB;
    }
    return font();
}

void TextButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DrawTextButton(painter, size(), {DrawingFont(), border, fillColour, text, textColour});
    // The owner changes the text and asks for a paint: a new text is a new name.
    if (text != announcedText_) {
        announcedText_ = text;
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
