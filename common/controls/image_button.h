#pragma once
// A push button drawn as a picture (centred and cropped, never scaled), an
// optional caption and a four-ring bevel that changes when pressed.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <string>

class QPainter;

// The face colour the pictures are painted on; pixels of exactly this colour
// take the desktop's button-face colour when that differs.
inline constexpr QRgb kPictureFace = qRgb(236, 233, 216);

// Sets every pixel of exactly kPictureFace to `face`, in place, unless `face`
// is kPictureFace itself. Indexed pictures become 32-bit first.
void RecolourPictureFace(QImage& picture, QColor face);

// Which part of a picture a button shows and where: centred in a box of the
// button's width and H * imageFraction height, cut equally on both sides when
// the box is smaller; never scaled.
struct PicturePlacement {
    QPoint destination;
    QRect source;
};
PicturePlacement PlacePicture(QSize button, QSize picture, float imageFraction);

// The four-ring frame: black outer ring, then a silver and face-coloured bevel
// when up, or a black ring with silver and white edges when pressed, and the
// four outer corner pixels in white.
void DrawButtonBevel(QPainter& painter, QSize button, bool pressed);

struct ImageButtonLook {
    std::string caption;
    QColor captionColour{0, 0, 255};
    float captionPosition = 0.6f;
    float imageFraction = 0.6f;
    QFont font;
};

// Draws a whole image button: nothing at all without a picture; otherwise the
// recoloured picture, the caption and the frame. `picture` keeps the recolouring.
void DrawImageButton(QPainter& painter, QSize button, QImage& picture, const ImageButtonLook& look,
                     bool pressed, QColor face);

class ImageButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ImageButton(QWidget* parent = nullptr);
    // Loads bitmap `bitmapId` on the first call only (later ids keep the first
    // picture); stores the fractions and the colour; copies the caption when given.
    void SetImage(int bitmapId, float fraction, float textPosition, QColor textColour,
                  const char* text = nullptr);

    QImage picture;
    std::string caption;
    QColor captionColour{0, 0, 255};
    float captionPosition = 0.6f;
    float imageFraction = 0.6f;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
