#pragma once
// A flat button-shaped display: centred text in one of two fonts, an optional
// fill (0 means none) and an optional one-pixel border. Looks the same pressed or not.
#include <QColor>
#include <QFont>
#include <QPushButton>
#include <optional>
#include <string>

class CTextButton : public QPushButton {
    Q_OBJECT
public:
    explicit CTextButton(QWidget* parent = nullptr);

    // The owner sets the fields and calls update().
    std::optional<QFont> fontA;
    std::optional<QFont> fontB;
    int fontChoice = 0;  // 0 fontA, 1 fontB
    int border = 0;
    QRgb fillColour = 0;  // 0: no fill
    std::string text;
    QColor textColour{0, 0, 0};

protected:
    void paintEvent(QPaintEvent* event) override;
};
