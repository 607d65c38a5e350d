#include "qervo/camera/photo_preview.h"

#include <opencv2/imgproc.hpp>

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
    if (rowRatio < columnRatio) {
        w = w4;
        h = static_cast<int>(static_cast<double>(rows) * w4 / columns);
    } else {
        w = static_cast<int>(static_cast<double>(columns) * h4 / rows);
        h = h4;
    }
    const int fittedWidth = ((w - 4) / 4) * 4;
    const int fittedHeight = ((h - 4) / 4) * 4;
    if (fittedWidth <= 0 || fittedHeight <= 0) {
        return {};
    }
    return {(w4 - fittedWidth) / 2, 2, fittedWidth, fittedHeight};
}

QImage FitPreviewImage(const cv::Mat& frame, int clientWidth, int clientHeight,
                       PreviewPlacement* placement) {
    if (frame.empty()) {
        return {};
    }
    const PreviewPlacement place = FitPreview(frame.rows, frame.cols, clientWidth, clientHeight);
    if (placement != nullptr) {
        *placement = place;
    }
    if (place.width == 0) {
        return {};
    }
    cv::Mat colour;
    if (frame.channels() == 1) {
        cv::cvtColor(frame, colour, cv::COLOR_GRAY2BGR);
    } else {
        colour = frame;
    }
    // The bottom-up bitmap of a vertically flipped copy shows upright: the
    // picture on screen is the resized frame itself.
    cv::Mat fitted;
    cv::resize(colour, fitted, cv::Size(place.width, place.height), 0, 0, cv::INTER_LINEAR);
    QImage image(fitted.data, fitted.cols, fitted.rows, static_cast<int>(fitted.step),
                 QImage::Format_BGR888);
    return image.copy();
}
