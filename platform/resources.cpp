#include "platform/resources.h"

#include <QFile>
#include <QString>

namespace {

QString ResourcePath(int id) {
    return QStringLiteral(":/station/%1.png").arg(id);
}

}  // namespace

QImage LoadBitmapResource(int id) {
    QImage image(ResourcePath(id));
    if (image.isNull()) {
        return {};
    }
    // Bitmaps have no transparency: 32-bit pixels keep exact colour compares simple.
    if (!image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    return image;
}

QIcon LoadIconResource(int id) {
    const QString path = ResourcePath(id);
    if (!QFile::exists(path)) {
        return {};
    }
    return QIcon(path);
}
