/*
 * Sets up a table view as a read-only, single-selection report list: first the view's own
 * behaviour and scroll bars, then its row and column headers.
 */
#include "common/controls/report_list.h"

#include <QHeaderView>
#include <QTableView>

#include "common/controls/report_scroll_bar.h"

void ConfigureReportList(QTableView& view) {
    view.setShowGrid(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setWordWrap(false);
    view.setCornerButtonEnabled(false);
    // Tab and Shift+Tab move on to the next control; the arrow keys move
    // through the rows.
    view.setTabKeyNavigation(false);
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view takes ownership of each bar and deletes the one it replaces, so neither needs a
    // parent here.
    view.setVerticalScrollBar(new ReportScrollBar(Qt::Vertical));
    view.setHorizontalScrollBar(new ReportScrollBar(Qt::Horizontal));

    QHeaderView* rows = view.verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The height is worked out once from the view's present font, so set the font before this
    // call; a 16-pixel font gives 20-pixel rows.
    rows->setDefaultSectionSize(view.fontMetrics().height() + 4);

    QHeaderView* columns = view.horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
}
