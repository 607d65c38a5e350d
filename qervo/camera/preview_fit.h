#pragma once
// Geometry and pictures of the camera previews, without the capture library.
// The measure dialog fits the picture into its preview, both sizes kept to
// multiples of 4, centred at the top; the camera selection dialog stretches it
// over a target up to 4 pixels larger than the control.
#include <QImage>
#include <QSize>

struct PreviewPlacement {
    int x = 0, y = 0;
    int width = 0, height = 0;  // 0 when nothing is drawn
};

// Where a picture of `rows` x `columns` goes in a client area of `clientWidth` x `clientHeight`.
PreviewPlacement FitPreview(int rows, int columns, int clientWidth, int clientHeight);

// The picture fitted for a client area: the resized frame as a bottom-up
// bitmap of a flipped copy shows it, that is upright. A null image when
// `frame` is null or nothing fits.
QImage FitPreviewImage(const QImage& frame, int clientWidth, int clientHeight,
                       PreviewPlacement* placement = nullptr);

// The stretch target of the selection dialog's previews for a client area:
// each side reduced to a multiple of 4, plus 4.
QSize StretchTarget(QSize client);
// The frame stretched over StretchTarget(client), drawn at 0, 0 and clipped.
QImage StretchPreviewImage(const QImage& frame, QSize client);
