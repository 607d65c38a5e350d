#pragma once
// The column header of a report list, able to show an up or down arrow on the
// column the list is sorted by. A column once given the arrow is drawn by this
// class from then on (face fill, text with margins, the arrow bitmap); the
// others keep the desktop's look.
#include <QHeaderView>
#include <QImage>
#include <QRect>
#include <set>

// Where a header item's text goes: shifted 1 right and 2 down when pressed,
// then 2 spaces in from the left and 2 (or 6 on the sort column) from the right.
// `item` uses exclusive right/bottom edges as (left, top, right, bottom).
struct HeaderEdges {
    int left, top, right, bottom;
};
HeaderEdges HeaderTextEdges(HeaderEdges item, int space, bool pressed, bool sortColumn);
// The arrow's top-left corner: 4 spaces left of the unshifted right edge,
// centred vertically.
QPoint HeaderArrowPosition(HeaderEdges item, int space, QSize arrow);

class SortableHeader : public QHeaderView {  // CSMHeaderCtrl
    Q_OBJECT
  public:
    // The QERVO lists' arrows are bitmaps 146 (up) and 148 (down); the Breath
    // station's lists use 134 and 186.
    explicit SortableHeader(QWidget* parent = nullptr, int upBitmapId = 146,
                            int downBitmapId = 148);

    // Marks `column` as the sorted one with the up (ascending) or down arrow and
    // repaints; returns the column that showed the arrow before (-1 none).
    int SetSortImage(int column, bool ascending);

    // Loaded from the resources on first use; tests may set them beforehand.
    // Drawing recolours them in place, as it does the pictures of buttons.
    mutable QImage upArrow;
    mutable QImage downArrow;
    int sortColumn = -1;
    bool sortAscending = false;

    bool IsOwnerDrawn(int column) const { return ownerDrawn_.count(column) != 0; }
    int pressedSection() const { return pressedSection_; }

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void DrawOwnerItem(QPainter& painter, const QRect& rect, int logicalIndex) const;

    int upBitmapId_;
    int downBitmapId_;
    std::set<int> ownerDrawn_;
    int pressedSection_ = -1;
};
