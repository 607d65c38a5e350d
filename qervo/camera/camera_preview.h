#pragma once
// The camera picture inside the measure dialog's preview frame (control 1365),
// drawn where the fit puts it; the rest of the frame is left unpainted.
#include <QImage>
#include <QWidget>

#include "qervo/camera/preview_fit.h"

class CameraPreview : public QWidget {
  public:
    // Covers the inside of `frame` (its one-pixel border stays visible).
    explicit CameraPreview(QWidget* frame);
    // Fits `frame` (a camera frame or the placeholder) and repaints; a null
    // frame draws nothing.
    void Show(const QImage& frame);
    // The fitted picture and where it is drawn.
    const QImage& picture() const { return picture_; }
    const PreviewPlacement& placement() const { return placement_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    PreviewPlacement placement_;
};
