#include "qervo/results/record_list.h"

#include <algorithm>

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <array>
#include <cstring>
#include <string>

#include "common/controls/report_list.h"
#include "qervo/store/record_texts.h"
#include "qervo/subjects/photo_folder_name.h"
#include "qervo/subjects/subject_text.h"

namespace {

enum class Column { Id, Name, Date, Time, Result, Mode, Photo };

struct ColumnSpec {
    Column column;
    const char* title;
    int characters;
};

constexpr std::array<ColumnSpec, 5> kShortLayout{{
    {Column::Date, "Date", 10},
    {Column::Time, "Time", 10},
    {Column::Result, "Result", 15},
    {Column::Mode, "Mode", 8},
    {Column::Photo, "Photo", 45},
}};

constexpr std::array<ColumnSpec, 7> kLongLayout{{
    {Column::Id, "ID", 10},
    {Column::Name, "Name", 13},
    {Column::Date, "Date", 10},
    {Column::Time, "Time", 10},
    {Column::Result, "Result", 15},
    {Column::Mode, "Mode", 8},
    {Column::Photo, "Photo", 45},
}};

const ColumnSpec* ColumnsOf(int layout, int& count) {
    if (layout == 1) {
        count = static_cast<int>(kShortLayout.size());
        return kShortLayout.data();
    }
    count = static_cast<int>(kLongLayout.size());
    return kLongLayout.data();
}

// IDs and names in the subjects' code page; the photo's name as its file is
// named on disk (UTF-8); the rest is ASCII.
QString RecordCell(const TestRecord& record, Column column) {
    switch (column) {
        case Column::Id:
            return DecodeSubjectText(record.id, sizeof record.id);
        case Column::Name:
            return DecodeSubjectText(record.name, sizeof record.name);
        case Column::Date:
            return QString::fromStdString(
                RecordDateText(static_cast<std::time_t>(record.testTime)));
        case Column::Time:
            return QString::fromStdString(
                RecordTimeText(static_cast<std::time_t>(record.testTime)));
        case Column::Result:
            return QString::fromStdString(RecordResultText(record));
        case Column::Mode:
            return QString::fromLatin1(ModeName(record.mode));
        case Column::Photo:
            return record.photoFlag == 1 ? QString::fromStdString(PhotoFileName(record))
                                         : QString();
    }
    return {};
}

}  // namespace

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(indexes_.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    int count = 0;
    ColumnsOf(layout_, count);
    return parent.isValid() ? 0 : count;
}

QString RecordListModel::CellText(int row, int column) const {
    const int rows = static_cast<int>(indexes_.size());
    const std::span<const TestRecord> records = records_.get();
    if (records.empty() || rows == 0 || row < 0 || row >= rows) {
        return {};
    }
    int count = 0;
    const ColumnSpec* columns = ColumnsOf(layout_, count);
    if (column < 0 || column >= count) {
        return {};
    }
    // A row whose record is no longer in the container shows nothing.
    const int recordIndex = indexes_[rows - 1 - row];
    if (recordIndex < 0 || static_cast<std::size_t>(recordIndex) >= records.size()) {
        return {};
    }
    return RecordCell(records[static_cast<std::size_t>(recordIndex)], columns[column].column);
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    return ReportCellData(index, role, cellRequests,
                          [this](int row, int column) { return CellText(row, column); });
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    int count = 0;
    const ColumnSpec* columns = ColumnsOf(layout_, count);
    if (role == Qt::DisplayRole && section >= 0 && section < count) {
        return QString::fromLatin1(columns[section].title);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

void RecordListModel::SetLayout(int layout) {
    beginResetModel();
    layout_ = layout;
    endResetModel();
}

void RecordListModel::BindRecords(RecordsRef records) {
    beginResetModel();
    records_ = records;
    endResetModel();
}

void RecordListModel::AppendRow(int recordIndex) {
    // The newest index is the top row.
    beginInsertRows({}, 0, 0);
    indexes_.push_back(recordIndex);  // the vector grows geometrically by itself
    endInsertRows();
}

void RecordListModel::SetRows(std::vector<int> indexes) {
    beginResetModel();
    indexes_ = std::move(indexes);
    endResetModel();
}

RecordListView::RecordListView(QWidget* parent)
    : QTableView(parent), header_(new SortableHeader(this)), model_(new RecordListModel(this)) {
    setHorizontalHeader(header_);
    setModel(model_);
    ConfigureReportList(*this);
}

void RecordListView::InitColumns(float unit, int layout) {
    rowsAddedOnTop_ = -1;
    model_->SetLayout(layout);
    int count = 0;
    const ColumnSpec* columns = ColumnsOf(layout, count);
    for (int c = 0; c < count; ++c) {
        header_->resizeSection(
            c, static_cast<int>(unit * static_cast<float>(columns[c].characters)) + 1);
    }
}

void RecordListView::BindRecords(RecordsRef records) {
    rowsAddedOnTop_ = -1;
    model_->BindRecords(records);
}

void RecordListView::AppendRow(int recordIndex) {
    if (rowsAddedOnTop_ >= 0) {
        ++rowsAddedOnTop_;
    }
    model_->AppendRow(recordIndex);
}

void RecordListView::SetRows(std::vector<int> indexes) {
    rowsAddedOnTop_ = -1;
    model_->SetRows(std::move(indexes));
}

void RecordListView::doItemsLayout() {
    // A new top row moves every drawn row down by one row: the drawn pixels
    // move and only the new row is drawn, so a stored test costs the same
    // whatever the list holds. Rows have one fixed height here.
    const int added = rowsAddedOnTop_;
    rowsAddedOnTop_ = 0;
    const int rowHeight = verticalHeader()->defaultSectionSize();
    // While the list is shorter than the view, the scroll bar may have to
    // appear, which the full layout sees to.
    const bool scrollBarShown = verticalScrollBar()->maximum() > 0;
    if (added <= 0 || rowHeight <= 0 || verticalScrollMode() != ScrollPerItem || !scrollBarShown) {
        QTableView::doItemsLayout();
        return;
    }
    ExtendRowScrollRange(rowHeight);
    viewport()->scroll(0, added * rowHeight);
    // The row below the new ones is drawn again too, and the current cell's
    // rows: a cell's frame reaches over the grid lines around it, which the
    // rows drawn around it must draw in their order.
    const int width = viewport()->width();
    viewport()->update(0, 0, width, (added + 1) * rowHeight);
    if (currentIndex().isValid()) {
        const QRect current = visualRect(currentIndex());
        viewport()->update(0, current.top() - rowHeight, width, 3 * rowHeight);
    }
}

void RecordListView::ExtendRowScrollRange(int rowHeight) {
    // What the table's own geometry pass sets for rows of one height. The
    // bar is shown already and stays so, and its owner would otherwise lay out
    // and redraw the whole frame on the range change.
    const int rows = rowCount();
    const int rowsInViewport = std::clamp(viewport()->height() / rowHeight, 1, std::max(rows, 1));
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker quiet(bar);
    bar->setRange(0, rows - rowsInViewport);
    bar->setPageStep(rowsInViewport);
}

int RecordListView::rowCount() const {
    return model_->rowCount();
}

QString RecordListView::CellText(int row, int column) const {
    return model_->CellText(row, column);
}

int RecordListView::RecordIndexAtRow(int row) const {
    const std::vector<int>& indexes = model_->indexes();
    const int rows = static_cast<int>(indexes.size());
    return row >= 0 && row < rows ? indexes[rows - 1 - row] : -1;
}
