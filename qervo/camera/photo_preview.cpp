#include "qervo/camera/photo_preview.h"

#include <opencv2/imgproc.hpp>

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
