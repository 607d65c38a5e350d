/*
 * Draws the sheet in two passes, because the image's height must be known before it can be
 * created: Layout places every title and item and returns the height, then ContactSheet paints at
 * those places. Both passes take an item's size from ShownSize, so they agree. The placements
 * point into the caller's sections, which must stay unchanged until painting is done.
 */
#include "tools/picture_gen/contact_sheet.h"

#include <QPainter>
#include <algorithm>

#include "tools/picture_gen/paint_kit.h"

namespace pictures {

namespace {

constexpr int kSheetWidth = 1000;
constexpr int kMargin = 16;
constexpr int kGap = 14;
constexpr int kLabelHeight = 16;
constexpr int kTitleHeight = 30;
constexpr int kMinimumCellWidth = 118;

QSize ShownSize(const SheetItem& item) {
    return (QSizeF(item.image.size()) * item.scale).toSize();
}

struct Placement {
    const SheetItem* item;
    QPoint topLeft;
};

// Lays the items out left to right, wrapping at the sheet's width; returns
// the height used.
int Layout(const std::vector<SheetSection>& sections, std::vector<Placement>& placements,
           std::vector<std::pair<QString, int>>& titles) {
    int y = kMargin;
    for (const SheetSection& section : sections) {
        titles.emplace_back(section.title, y);
        y += kTitleHeight;
        int x = kMargin;
        int rowHeight = 0;
        for (const SheetItem& item : section.items) {
            const QSize size = ShownSize(item);
            const int cellWidth = std::max(size.width(), kMinimumCellWidth);
            // The first item of a row never wraps, so a picture wider than the sheet still gets a
            // place. With cells of the minimum width, x runs 16, 148 and so on to 808; the eighth
            // would start at 940 and end at 1058, past 984, so a row holds seven.
            if (x > kMargin && x + cellWidth > kSheetWidth - kMargin) {
                x = kMargin;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            placements.push_back({&item, QPoint(x, y)});
            x += cellWidth + kGap;
            rowHeight = std::max(rowHeight, size.height() + kLabelHeight);
        }
        // A section without items still takes its title and 20 pixels.
        y += rowHeight + kGap + 6;
    }
    return y + kMargin;
}

}  // namespace

QImage ContactSheet(const std::vector<SheetSection>& sections) {
    std::vector<Placement> placements;
    std::vector<std::pair<QString, int>> titles;
    const int height = Layout(sections, placements, titles);
    QImage sheet(kSheetWidth, height, QImage::Format_RGB32);
    sheet.fill(QColor(250, 250, 250));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const auto& [title, y] : titles) {
        p.setFont(SansFont(17, true));
        p.setPen(ink::kNavy);
        p.drawText(QRect(kMargin, y, kSheetWidth, kTitleHeight - 6), Qt::AlignVCenter, title);
        p.setPen(QColor(200, 205, 215));
        p.drawLine(kMargin, y + kTitleHeight - 5, kSheetWidth - kMargin, y + kTitleHeight - 5);
    }
    p.setFont(SansFont(11, false));
    for (const Placement& placement : placements) {
        const SheetItem& item = *placement.item;
        const QSize size = ShownSize(item);
        // Small pictures are enlarged pixel for pixel so their detail shows.
        p.setRenderHint(QPainter::SmoothPixmapTransform, item.scale < 1.0);
        p.drawImage(QRect(placement.topLeft, size), item.image);
        p.setPen(QColor(150, 150, 150));
        p.setBrush(Qt::NoBrush);
        // Shifted by one so that the one-pixel frame lies just outside the picture and hides none
        // of it.
        p.drawRect(QRect(placement.topLeft, size).adjusted(-1, -1, 0, 0));
        p.setPen(QColor(60, 60, 60));
        // The label may use most of the gap as well and stops 2 pixels before the next cell.
        p.drawText(QRect(placement.topLeft.x(), placement.topLeft.y() + size.height() + 1,
                         std::max(size.width(), kMinimumCellWidth) + kGap - 2, kLabelHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, item.label);
    }
    p.end();
    return sheet;
}

}  // namespace pictures
