#pragma once
// The larger pictures the stations read from their Resources folder at run
// time: the main view's logo, the camera placeholder and the stock portrait.
#include <QColor>
#include <QImage>

namespace pictures {

// Background of the QERVO main view and of the Breath main window.
inline const QColor kQervoViewBackground{1, 1, 1};
inline const QColor kBreathViewBackground{0, 0, 30};

constexpr int kLogoWidth = 480;
constexpr int kLogoHeight = 240;

QImage QervoLogo();
QImage BreathLogo();
// Shown in the camera preview when no camera is in use.
QImage NoImagePlaceholder();
// Shown in place of a test photo that cannot be loaded.
QImage PersonPortrait();

}  // namespace pictures
