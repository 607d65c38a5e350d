#pragma once
// A flat button-shaped display: centred text in one of two fonts, an optional
// fill (0 means none) and an optional one-pixel border. Looks the same pressed or not.
// Assistive tools read it as static text named by the text it shows; its
// accessible name becomes the description.
#include <QColor>
#include <QFont>
#include <QPushButton>
#include <optional>
#include <string>

class QPainter;

struct TextButtonLook {
    QFont font;
    int border = 0;
    QRgb fillColour = 0;  // black (any alpha) means no fill
    std::string text;
    QColor textColour{0, 0, 0};
};

// Draws the display onto `painter` over a `button`-sized area; without a fill
// whatever lies behind stays visible.
void DrawTextButton(QPainter& painter, QSize button, const TextButtonLook& look);

class TextButton : public QPushButton {
    Q_OBJECT
  public:
    explicit TextButton(QWidget* parent = nullptr);

    // The owner sets the fields and calls update().
    std::optional<QFont> fontA;
    std::optional<QFont> fontB;
    int fontChoice = 0;  // 0 fontA, 1 fontB
    int border = 0;
    // 0 (black) means no fill, as with the station's colour references, so
    // black cannot be a fill; the alpha byte is ignored.
    QRgb fillColour = 0;
    std::string text;
    QColor textColour{0, 0, 0};

    // The font the text is drawn in: the chosen one of fontA / fontB when set,
    // otherwise the button's own font.
    QFont DrawingFont() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string announcedText_;  // the text assistive tools were last told of
};
