#pragma once
// The camera preview's fit for OpenCV frames: goes once the measure dialog
// shows the QImage frames of the camera module's interface (preview_fit.h).
#include <QImage>
#include <opencv2/core/mat.hpp>

#include "qervo/camera/preview_fit.h"

// The picture fitted for a client area (flipped, resized and turned upright
// again as a bottom-up bitmap would show it); a null image when `frame` is empty.
QImage FitPreviewImage(const cv::Mat& frame, int clientWidth, int clientHeight,
                       PreviewPlacement* placement = nullptr);
