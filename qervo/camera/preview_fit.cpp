/*
 * Computes where a camera picture goes in a preview and produces the resized pixels.
 * FitPreviewImage keeps the aspect ratio by way of FitPreview, StretchPreviewImage ignores it by
 * way of StretchTarget, and both end in Resized.
 */
#include "qervo/camera/preview_fit.h"

#include <QPainter>

PreviewPlacement FitPreview(int rows, int columns, int clientWidth, int clientHeight) {
    const int w4 = (clientWidth / 4) * 4;
    const int h4 = (clientHeight / 4) * 4;
    if (rows <= 0 || columns <= 0 || w4 <= 0 || h4 <= 0) {
        return {};
    }
    int w = 0;
    int h = 0;
    const float rowRatio = static_cast<float>(rows) / static_cast<float>(h4);
    const float columnRatio = static_cast<float>(columns) / static_cast<float>(w4);
    // The side with the larger ratio limits the size. A frame of 480 rows and 640 columns in a 322
    // x 303 client gives w4 320 and h4 300, ratios 1.6 and 2.0, so w is 320 and h 240; the result
    // is 316 x 236 at 2, 2.
    if (rowRatio < columnRatio) {
        w = w4;
        h = static_cast<int>(static_cast<double>(rows) * w4 / columns);
    } else {
        w = static_cast<int>(static_cast<double>(columns) * h4 / rows);
        h = h4;
    }
    const int fittedWidth = ((w - 4) / 4) * 4;
    const int fittedHeight = ((h - 4) / 4) * 4;
    // A side below 8 ends up as 0 here, and the all-zero placement then says that nothing is
    // drawn.
    if (fittedWidth <= 0 || fittedHeight <= 0) {
        return {};
    }
    return {(w4 - fittedWidth) / 2, 2, fittedWidth, fittedHeight};
}

namespace {

// Resized with bilinear filtering. The flip of the bottom-up bitmap and the
// flip before it cancel out, so the picture stays upright.
QImage Resized(const QImage& frame, int width, int height) {
    // 32-bit pixels are the fast path of the smooth scaler; a grey frame is
    // shown in grey through the same conversion.
    const QImage source = frame.format() == QImage::Format_RGB32
                              ? frame
                              : frame.convertToFormat(QImage::Format_RGB32);
    QImage resized(width, height, QImage::Format_RGB32);
    QPainter painter(&resized);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The new image starts with uninitialised pixels; the draw covers all of them and replaces
    // rather than blends.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(0, 0, width, height), source);
    return resized;
}

}  // namespace

QImage FitPreviewImage(const QImage& frame, int clientWidth, int clientHeight,
                       PreviewPlacement* placement) {
    if (frame.isNull()) {
        return {};
    }
    const PreviewPlacement place =
        FitPreview(frame.height(), frame.width(), clientWidth, clientHeight);
    if (placement != nullptr) {
        *placement = place;
    }
    if (place.width == 0) {
        return {};
    }
    return Resized(frame, place.width, place.height);
}

QSize StretchTarget(QSize client) {
    // A client of 322 x 241 gives 324 x 244; a side that is already a multiple of 4 still grows by
    // 4.
    return {(client.width() / 4) * 4 + 4, (client.height() / 4) * 4 + 4};
}

QImage StretchPreviewImage(const QImage& frame, QSize client) {
    if (frame.isNull() || client.isEmpty()) {
        return {};
    }
    const QSize target = StretchTarget(client);
    return Resized(frame, target.width(), target.height());
}
