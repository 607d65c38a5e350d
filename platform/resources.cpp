#include "platform/resources.h"

#include <QFile>
#include <QString>

namespace {

// Set once at start-up, before any window exists.
std::string g_resourceStation = "qervo";

QString ResourcePath(int id) {
    return QStringLiteral(":/%1/%2.png").arg(QString::fromStdString(g_resourceStation)).arg(id);
}

}  // namespace

void SetResourceStation(const std::string& station) {
    g_resourceStation = station;
}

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
