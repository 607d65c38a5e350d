#pragma once
// One overview picture of every bitmap, icon and run-time picture, for the
// README and for checking the set by eye.
#include <QImage>
#include <QString>
#include <vector>

namespace pictures {

struct SheetItem {
    QString label;
    QImage image;
    double scale = 1.0;
};

struct SheetSection {
    QString title;
    std::vector<SheetItem> items;
};

QImage ContactSheet(const std::vector<SheetSection>& sections);

}  // namespace pictures
