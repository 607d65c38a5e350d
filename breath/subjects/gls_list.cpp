/*
 * Shows the owner's subject rows in a table with a number, an ID and a name column. The model
 * keeps only a pointer to the rows and turns fields into text when a view asks for a cell. The
 * owner therefore changes its rows inside ResetRows, AppendRow or RemoveRow, which wrap the change
 * in the notifications Qt requires. The view joins the model to a sortable header, but the sorting
 * itself is left to the owner.
 */
#include "breath/subjects/gls_list.h"

#include "common/controls/report_list.h"

namespace {

constexpr int kUpArrowBitmap = 134;
constexpr int kDownArrowBitmap = 186;

QString FromStation(const char* field, std::size_t width) {
    // The width goes along because the field is a fixed array. The bytes are read in the system's
    // local encoding.
    return QString::fromLocal8Bit(EntryText(field, width).c_str());
}

}  // namespace

void BreathSubjectListModel::SetColumns(std::span<const ListColumn> columns) {
    beginResetModel();
    titles_.clear();
    for (const ListColumn& column : columns) {
        titles_.push_back(QString::fromLatin1(column.title));
    }
    endResetModel();
}

void BreathSubjectListModel::SetRows(const std::vector<BreathSubjectRow>* rows) {
    // A reset, because the number of columns may change with the titles.
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

void BreathSubjectListModel::ResetRows(const std::function<void()>& change) {
    beginResetModel();
    // The callback runs between the two notifications, so views drop their old indexes before rows
    // move.
    change();
    endResetModel();
}

void BreathSubjectListModel::AppendRow(const std::function<void()>& append) {
    // Taken before the append, as Qt wants the new row's position announced first: with 5 rows,
    // the new one is row 5.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    append();
    endInsertRows();
}

void BreathSubjectListModel::RemoveRow(int row, const std::function<void()>& remove) {
    beginRemoveRows({}, row, row);
    // The row must still be in place when the removal is announced, so the erasing belongs inside
    // this callback and nowhere earlier.
    remove();
    endRemoveRows();
}

int BreathSubjectListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells of a table have no children.
    return parent.isValid() || rows_ == nullptr ? 0 : static_cast<int>(rows_->size());
}

int BreathSubjectListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QString BreathSubjectListModel::CellText(int row, int column) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const BreathSubjectRow& shown = (*rows_)[static_cast<std::size_t>(row)];
    switch (column) {
        case 0:
            // The number is stored with the subject, so it travels with the row in a sort instead
            // of showing the position.
            return QString::number(shown.number);
        case 1:
            return FromStation(shown.entry.id, sizeof shown.entry.id);
        case 2:
            return FromStation(shown.entry.name, sizeof shown.entry.name);
        default:
            return {};
    }
}

QVariant BreathSubjectListModel::data(const QModelIndex& index, int role) const {
    return ReportCellData(index, role, cellRequests,
                          [this](int row, int column) { return CellText(row, column); });
}

QVariant BreathSubjectListModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(titles_.size())) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return titles_[static_cast<std::size_t>(section)];
    }
    return {};
}

BreathSubjectListView::BreathSubjectListView(QWidget* parent)
    : QTableView(parent),
      header_(new SortableHeader(this, kUpArrowBitmap, kDownArrowBitmap)),
      model_(new BreathSubjectListModel(this)) {
    setHorizontalHeader(header_);
    setModel(model_);
    ConfigureReportList(*this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void BreathSubjectListView::SetColumns(std::span<const ListColumn> columns,
                                       std::span<const int> widths) {
    // The titles come first: the header has no sections to resize until the model reports its
    // columns.
    model_->SetColumns(columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        header_->resizeSection(static_cast<int>(i), widths[i]);
    }
}

std::vector<int> SubjectColumnWidths(std::span<const ListColumn> columns, float unit) {
    // A unit of 7.6 gives 8 pixels a character, so a column of 10 characters is 80 pixels wide.
    const int character = static_cast<int>(unit) + 1;
    std::vector<int> widths;
    for (const ListColumn& column : columns) {
        widths.push_back(character * column.characters);
    }
    return widths;
}
