#pragma once
// Geometry of the camera preview: the picture is fitted into the preview
// control, both sizes kept to multiples of 4, and drawn centred at the top.
#include <QImage>
#include <opencv2/core/mat.hpp>

struct PreviewPlacement {
    int x = 0, y = 0;
    int width = 0, height = 0;  // 0 when nothing is drawn
};

// Where a picture of `rows` x `columns` goes in a client area of `clientWidth` x `clientHeight`.
PreviewPlacement FitPreview(int rows, int columns, int clientWidth, int clientHeight);

// The picture fitted for a client area (flipped, resized and turned upright
// again as a bottom-up bitmap would show it); a null image when `frame` is empty.
QImage FitPreviewImage(const cv::Mat& frame, int clientWidth, int clientHeight,
                       PreviewPlacement* placement = nullptr);
