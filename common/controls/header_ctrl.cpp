/*
 * Draws and tracks a list header whose sorted column carries an arrow bitmap. SetSortImage records
 * the column and direction and asks for a repaint; paintSection then sends columns that have had
 * the arrow to DrawOwnerItem and leaves the rest to Qt. The mouse handlers keep the pressed
 * section, which shifts that column's text but not its arrow. The two free functions do the
 * geometry without needing a widget.
 */
#include "common/controls/header_ctrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "common/controls/image_button.h"
#include "platform/resources.h"

// With an item of (0, 0, 100, 20) and a space of 5, the text runs from 10 to 90, or to 70 on the
// sort column. Pressed, the sort column gives (11, 2, 71, 20). In a narrow column left can pass
// right, which the caller must test.
HeaderEdges HeaderTextEdges(HeaderEdges item, int space, bool pressed, bool sortColumn) {
    HeaderEdges text = item;
    if (pressed) {
        text.left += 1;
        text.top += 2;
        text.right += 1;
    }
    text.left += 2 * space;
    text.right -= (sortColumn ? 6 : 2) * space;
    return text;
}

// For the same item and an arrow 8 high this gives (80, 6), clear of the text, which ends at 70.
QPoint HeaderArrowPosition(HeaderEdges item, int space, QSize arrow) {
    const int height = item.bottom - item.top;
    return {item.right - 4 * space, item.top + (height - arrow.height()) / 2};
}

SortableHeader::SortableHeader(QWidget* parent, int upBitmapId, int downBitmapId)
    : QHeaderView(Qt::Horizontal, parent), upBitmapId_(upBitmapId), downBitmapId_(downBitmapId) {
    // The press handler tests this setting, and the base class needs it to report clicks on a
    // section.
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Images already present are kept, and one that is still null is looked up again at the next call.
// The column stays in ownerDrawn_ after the arrow moves on, so its look does not change back.
int SortableHeader::SetSortImage(int column, bool ascending) {
    if (upArrow.isNull()) {
        upArrow = LoadBitmapResource(upBitmapId_);
    }
    if (downArrow.isNull()) {
        downArrow = LoadBitmapResource(downBitmapId_);
    }
    const int previous = sortColumn;
    sortColumn = column;
    sortAscending = ascending;
    ownerDrawn_.insert(column);
    viewport()->update();
    return previous;
}

void SortableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!IsOwnerDrawn(logicalIndex)) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // DrawOwnerItem sets clip, font and pen; restoring them keeps these from leaking into the
    // sections painted next.
    painter->save();
    DrawOwnerItem(*painter, rect, logicalIndex);
    painter->restore();
}

void SortableHeader::DrawOwnerItem(QPainter& painter, const QRect& rect, int logicalIndex) const {
    const QColor face = palette().color(QPalette::Button);
    // In a column narrower than four spaces the arrow starts left of the section, and the clip
    // keeps it off the neighbour.
    painter.setClipRect(rect);
    painter.fillRect(rect, face);

    const QFontMetrics metrics = fontMetrics();
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    // Built from left plus width because QRect::right() is one less than the exclusive edge that
    // HeaderEdges uses.
    const HeaderEdges item{rect.left(), rect.top(), rect.left() + rect.width(),
                           rect.top() + rect.height()};
    const bool isSortColumn = logicalIndex == sortColumn;
    const bool pressed = logicalIndex == pressedSection_;
    const HeaderEdges text = HeaderTextEdges(item, space, pressed, isSortColumn);

    // A column too narrow for its margins, or a header without a model, shows no text but can
    // still show the arrow.
    if (text.left < text.right && model() != nullptr) {
        const QString caption =
            model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString().left(255);
        const QVariant alignmentData =
            model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
        const Qt::Alignment itemAlignment =
            alignmentData.isValid() ? Qt::Alignment(alignmentData.toInt()) : defaultAlignment();
        // Just the horizontal part of the alignment is taken from the model; the text is centred
        // vertically in any case.
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (itemAlignment & Qt::AlignHCenter) {
            horizontal = Qt::AlignHCenter;
        } else if (itemAlignment & Qt::AlignRight) {
            horizontal = Qt::AlignRight;
        }
        const QRect textRect(text.left, text.top, text.right - text.left, text.bottom - text.top);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(caption, Qt::ElideRight, textRect.width()));
    }

    if (isSortColumn) {
        // A reference, since recolouring changes the stored image and later paints reuse the
        // result.
        QImage& arrow = sortAscending ? upArrow : downArrow;
        if (!arrow.isNull()) {
            RecolourPictureFace(arrow, face);
            painter.drawImage(HeaderArrowPosition(item, space, arrow.size()), arrow);
        }
    }
}

void SortableHeader::mousePressEvent(QMouseEvent* event) {
    if (sectionsClickable() && event->button() == Qt::LeftButton) {
        // Outside the sections this is -1, which matches no column when painting.
        pressedSection_ = logicalIndexAt(event->position().toPoint());
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}

void SortableHeader::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the base class runs, so that slots called for the click already find no
    // section pressed.
    pressedSection_ = -1;
    QHeaderView::mouseReleaseEvent(event);
    viewport()->update();
}
