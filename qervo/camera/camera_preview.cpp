/*
 * Show() fits and stores the picture, so that paintEvent() can redraw it without fitting again.
 */
#include "qervo/camera/camera_preview.h"

#include <QPainter>

CameraPreview::CameraPreview(QWidget* frame) : QWidget(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName("Camera picture of the person tested");
    // Sized once, here: a 322 x 242 frame gives 320 x 240 at (1, 1).
    setGeometry(frame->rect().adjusted(1, 1, -1, -1));
}

void CameraPreview::Show(const QImage& frame) {
    picture_ = FitPreviewImage(frame, width(), height(), &placement_);
    update();
}

void CameraPreview::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(placement_.x, placement_.y, picture_);
}
