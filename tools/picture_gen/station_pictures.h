#pragma once
// Every bitmap and icon of both stations, by resource number.
#include <QImage>
#include <QString>
#include <vector>

namespace pictures {

struct Picture {
    int id;
    QString role;  // what the picture stands for, shown on the contact sheet
    QImage image;
};

// Width of one toolbar picture and height of every toolbar strip.
constexpr int kToolbarSlotWidth = 96;
constexpr int kToolbarStripHeight = 58;

std::vector<Picture> QervoPictures();
std::vector<Picture> BreathPictures();

// The program icons at `size` pixels square, for the desktop's icon theme.
QImage QervoDesktopIcon(int size);
QImage BreathDesktopIcon(int size);
inline constexpr int kDesktopIconSizes[] = {48, 64, 128, 256};

}  // namespace pictures
