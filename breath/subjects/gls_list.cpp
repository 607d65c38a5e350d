#include "breath/subjects/gls_list.h"

#include "common/controls/report_list.h"

namespace {
constexpr int kUpArrowBitmap = 134;
constexpr int kDownArrowBitmap = 186;
}  // namespace

BreathSubjectListView::BreathSubjectListView(QWidget* parent)
    : QTableView(parent),
      header_(new SortableHeader(this, kUpArrowBitmap, kDownArrowBitmap)),
      model_(new QStandardItemModel(this)) {
    setHorizontalHeader(header_);
    setModel(model_);
    ConfigureReportList(*this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void BreathSubjectListView::SetColumns(std::span<const ListColumn> columns,
                                       std::span<const int> widths) {
    model_->setColumnCount(static_cast<int>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        model_->setHeaderData(static_cast<int>(i), Qt::Horizontal,
                              QString::fromLatin1(columns[i].title));
        header_->resizeSection(static_cast<int>(i), widths[i]);
    }
}

void BreathSubjectListView::SetRowTexts(int row, const QStringList& texts) {
    if (row >= model_->rowCount()) {
        model_->setRowCount(row + 1);
    }
    for (int column = 0; column < texts.size() && column < model_->columnCount(); ++column) {
        auto* item = new QStandardItem(texts[column]);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        model_->setItem(row, column, item);
    }
}

void BreathSubjectListView::RemoveRow(int row) {
    model_->removeRow(row);
}

void BreathSubjectListView::ClearRows() {
    model_->setRowCount(0);
}

QString BreathSubjectListView::CellText(int row, int column) const {
    return model_->index(row, column).data().toString();
}

std::vector<int> SubjectColumnWidths(std::span<const ListColumn> columns, float unit) {
    const int character = static_cast<int>(unit) + 1;
    std::vector<int> widths;
    for (const ListColumn& column : columns) {
        widths.push_back(character * column.characters);
    }
    return widths;
}
