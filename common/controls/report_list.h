#pragma once
// The look shared by the stations' report lists: grid lines, whole-row
// selection, left-aligned columns, fixed row height (so lists of a million rows
// scroll without measuring rows), no row numbers.
#include <QModelIndex>
#include <QVariant>
#include <cstdint>

class QTableView;

void ConfigureReportList(QTableView& view);

// A report list's answer to a view's data request: left alignment for every
// cell, and the cell's text, formatted only now, for the display role. Each
// text asked for counts in `cellRequests`.
template <typename CellText>
QVariant ReportCellData(const QModelIndex& index, int role, std::int64_t& cellRequests,
                        CellText cellText) {
    if (role == Qt::TextAlignmentRole) {
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    ++cellRequests;
    return cellText(index.row(), index.column());
}
