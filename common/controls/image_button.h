#pragma once
// A push button drawn as a picture (centred and cropped, never scaled), an
// optional caption and a four-ring bevel that changes when pressed.
#include <QColor>
#include <QImage>
#include <QPushButton>
#include <string>

class CImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CImageButton(QWidget* parent = nullptr);
    // Loads bitmap `bitmapId` on the first call only (later ids keep the first
    // picture); stores the fractions and the colour; copies the caption when given.
    void SetImage(int bitmapId, float imageFraction, float captionPosition, QColor captionColour,
                  const char* caption = nullptr);

    QImage picture;
    std::string caption;
    QColor captionColour{0, 0, 255};
    float captionPosition = 0.6f;
    float imageFraction = 0.6f;

protected:
    void paintEvent(QPaintEvent* event) override;
};
