/*
 * Shows the subject table through an index vector, so sorting permutes order and leaves the
 * table's entries in place. The view holds order; the model reads it by reference along with the
 * table, and keeps its own row count, which may differ from the number of entries. A change to the
 * table runs in a fixed sequence: edit the table, refill order, sort it, then set the row count.
 * Sort column and direction live in the table, so they outlast a single view.
 */
#include "qervo/subjects/subject_list.h"

#include <QHeaderView>
#include <algorithm>
#include <cstring>

#include "common/controls/report_list.h"
#include "qervo/subjects/subject_text.h"

// Comparing as unsigned puts bytes from 0x80 up after ASCII. "AB" sorts before "ABC" because its
// terminator, 0, meets 'C' at index 2.
int CompareFieldBytes(const char* a, const char* b, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
    return 0;
}

void SortSubjectOrder(std::vector<std::int32_t>& order, const std::vector<SubjectEntry>& table,
                      const SubjectSortState& state) {
    if (state.subjectSortColumn != 0 && state.subjectSortColumn != 1) {
        return;
    }
    const bool byId = state.subjectSortColumn == 0;
    const bool ascending = state.subjectSortAscending != 0;
    auto compare = [&](std::int32_t a, std::int32_t b) {
        const SubjectEntry& ea = table[a];
        const SubjectEntry& eb = table[b];
        const int result = byId ? CompareFieldBytes(ea.id, eb.id, sizeof ea.id)
                                : CompareFieldBytes(ea.name, eb.name, sizeof ea.name);
        // Descending tests result > 0 instead of negating the ascending test: equal entries must
        // compare false both ways, or the ordering std::stable_sort needs is broken.
        return ascending ? result < 0 : result > 0;
    };
    // Stable, so entries with equal keys keep the relative places they had in order before the
    // call.
    std::stable_sort(order.begin(), order.end(), compare);
}

int SubjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int SubjectListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

// Both steps are checked, row to order and order to table, because the row count is set separately
// and order can briefly be out of step with the table after an edit.
QString SubjectListModel::CellText(int row, int column) const {
    const std::vector<SubjectEntry>& subjects = table_.entries();
    if (row < 0 || row >= static_cast<int>(subjects.size()) ||
        row >= static_cast<int>(order_.size())) {
        return {};
    }
    const std::int32_t entry = order_[row];
    if (entry < 0 || entry >= static_cast<std::int32_t>(subjects.size())) {
        return {};
    }
    const SubjectEntry& subject = subjects[entry];
    return column == 0 ? DecodeSubjectText(subject.id, sizeof subject.id)
                       : DecodeSubjectText(subject.name, sizeof subject.name);
}

QVariant SubjectListModel::data(const QModelIndex& index, int role) const {
    return ReportCellData(index, role, cellRequests,
                          [this](int row, int column) { return CellText(row, column); });
}

QVariant SubjectListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return section == 0 ? QStringLiteral("ID") : QStringLiteral("Name");
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

// A full model reset, so attached views drop their selection and current cell. Negative counts
// become 0.
void SubjectListModel::SetRows(int rows) {
    beginResetModel();
    rows_ = std::max(rows, 0);
    endResetModel();
}

void SubjectListModel::TextsChanged() {
    // With no rows the last index would be row -1, which is not a valid cell.
    if (rows_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, 1), {Qt::DisplayRole});
    }
}

SubjectListView::SubjectListView(SubjectTable& table, QWidget* parent)
    : QTableView(parent),
      table_(table),
      header_(new SortableHeader(this)),
      model_(new SubjectListModel(table, order, this)) {
    setHorizontalHeader(header_);
    setModel(model_);
    ConfigureReportList(*this);
    connect(header_, &QHeaderView::sectionClicked, this, &SubjectListView::SortByColumn);
}

// A unit of 6.5 truncates to 6 and becomes 7, giving columns of 70 and 140 pixels.
void SubjectListView::InitColumns(float unit) {
    const int character = static_cast<int>(unit) + 1;
    header_->resizeSection(0, 10 * character);
    header_->resizeSection(1, 20 * character);
}

void SubjectListView::ResetOrder() {
    const auto count = static_cast<std::int32_t>(table_.count());
    // Grows in steps of 100 spare places: with count and capacity both 100, the new capacity is at
    // least 200.
    if (order.capacity() <= static_cast<std::size_t>(count)) {
        order.reserve(count + 100);
    }
    order.resize(count);
    for (std::int32_t i = 0; i < count; ++i) {
        order[i] = i;
    }
}

void SubjectListView::SortOrder() {
    SortSubjectOrder(order, table_.entries(), table_.sortState());
    model_->TextsChanged();
}

void SubjectListView::AddSubject(const SubjectEntry& entry) {
    table_.Append(entry);
    // order has to cover the new entry before sorting; the row count comes last, so the added row
    // appears with its index already in place.
    ResetOrder();
    SortOrder();
    SetRowCount(table_.count());
}

void SubjectListView::RemoveSubjectAtRow(int row) {
    const int entry = SubjectIndexAtRow(row);
    if (entry < 0) {
        return;
    }
    table_.Remove(entry);
    // Refilled from scratch, since every index above the removed entry has shifted down by one and
    // the old order would point past the end.
    ResetOrder();
    SortOrder();
}

void SubjectListView::SortByColumn(int column) {
    SubjectSortState& sort = table_.sortState();
    // Flipped before sorting, whichever column was clicked: from 0, a click on ID sorts ascending,
    // and a following click on Name sorts descending.
    sort.subjectSortAscending = sort.subjectSortAscending == 0 ? 1 : 0;
    header_->SetSortImage(column, sort.subjectSortAscending != 0);
    sort.subjectSortColumn = column;
    SortOrder();
    SetRowCount(table_.count());
}

void SubjectListView::SetRowCount(int rows) {
    model_->SetRows(rows);
}

int SubjectListView::rowCount() const {
    return model_->rowCount();
}

// Takes the row through order, so the result is a table index that stays right under any sort.
int SubjectListView::SubjectIndexAtRow(int row) const {
    if (row < 0 || row >= static_cast<int>(order.size())) {
        return -1;
    }
    const std::int32_t entry = order[row];
    return entry < static_cast<std::int32_t>(table_.count()) ? entry : -1;
}

QString SubjectListView::CellText(int row, int column) const {
    return model_->CellText(row, column);
}

// Partly visible rows are not counted: a viewport 205 pixels high with 20-pixel rows gives 10.
int SubjectListView::VisibleRowCapacity() const {
    const int rowHeight = verticalHeader()->defaultSectionSize();
    return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}
