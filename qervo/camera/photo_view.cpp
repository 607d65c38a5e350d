/*
 * Loads stored photos and shows them in two ways. ShowPhotoFile reads at once and leaves the
 * window untouched when reading fails, while PhotoButton only notes a path and reads it in its
 * next paint. Both go through LoadPhoto, where a null image marks the failure.
 */
#include "qervo/camera/photo_view.h"

#include <QImageReader>
#include <QPainter>

#include "qervo/settings/station_config.h"

PhotoLoad LoadPhoto(const std::string& path) {
    // The reader tells the format from the file's contents, so a photo named
    // .jpg that holds a bitmap is still shown.
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        return {{}, kUnreadablePhotoText};
    }
    return {std::move(image), {}};
}

PhotoView::PhotoView(QWidget* parent) : QLabel(parent, Qt::Window) {
    setWindowTitle(kPhotoViewTitle);
    setAccessibleName("Stored photo of the selected test");
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PhotoView::ShowPhoto(const QImage& photo) {
    photo_ = photo;
    setPixmap(QPixmap::fromImage(photo));
    resize(photo.size());
    show();
    raise();
}

std::string ShowPhotoFile(PhotoView& view, const std::string& path) {
    PhotoLoad load = LoadPhoto(path);
    if (!load.ok()) {
        return load.error;
    }
    view.ShowPhoto(load.image);
    return {};
}

std::string StockPersonPicturePath(const ProgramFolder& program) {
    return program.Resource("person.jpg");
}

PhotoButton::PhotoButton(ProgramFolder program, QWidget* parent)
    : QAbstractButton(parent), program_(std::move(program)) {
    setAccessibleName("Photo of the selected test");
}

void PhotoButton::SetPhotoPath(const std::string& path) {
    photoPath_ = path;
    update();
}

void PhotoButton::paintEvent(QPaintEvent*) {
    if (photoPath_.empty()) {
        shown_ = QImage();
        loadedPath_.clear();
        return;
    }
    // The file is read on the first paint after the path changed. On failure the stock path
    // replaces photoPath_, and loadedPath_ takes it whether or not the stock picture loads, so a
    // failing file is not read again on every repaint.
    if (photoPath_ != loadedPath_) {
        PhotoLoad load = LoadPhoto(photoPath_);
        if (!load.ok()) {
            photoPath_ = StockPersonPicturePath(program_);
            load = LoadPhoto(photoPath_);
        }
        shown_ = load.image;
        loadedPath_ = photoPath_;
    }
    if (!shown_.isNull()) {
        QPainter(this).drawImage(rect(), shown_);
    }
}
