#pragma once
// The virtual list of registered subjects over a station's subject table.
// Row r shows table entry order[r]; only the cells the view asks for are read.
// Rows past the last entry (the owner may keep more rows than entries) are blank.
#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <vector>

#include "common/controls/header_ctrl.h"
#include "qervo/settings/station_config.h"
#include "qervo/subjects/subject_sort.h"
#include "qervo/subjects/subject_table.h"

// Byte-wise comparison of two fixed-width, zero-terminated texts (as strcmp on
// unsigned characters).
int CompareFieldBytes(const char* a, const char* b, std::size_t width);

// Sorts `order` (indexes into `table`) by the shared sort state; column 2 keeps
// the order as it is.
void SortSubjectOrder(std::vector<std::int32_t>& order, const std::vector<SubjectEntry>& table,
                      const SubjectSortState& state);

class SubjectListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    SubjectListModel(const SubjectTable& table, const std::vector<std::int32_t>& order,
                     QObject* parent = nullptr)
        : QAbstractTableModel(parent), table_(table), order_(order) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetRows(int rows);
    void TextsChanged();
    QString CellText(int row, int column) const;
    // Cells formatted so far (how much a repaint costs).
    mutable std::int64_t cellRequests = 0;

  private:
    const SubjectTable& table_;
    const std::vector<std::int32_t>& order_;
    int rows_ = 0;
};

class SubjectListView : public QTableView {  // CVTMEMListCtrl
    Q_OBJECT
  public:
    // Shows and edits `table`, which outlives the list.
    explicit SubjectListView(SubjectTable& table, QWidget* parent = nullptr);

    // Column "ID" 10 and "Name" 20 times (unit truncated + 1) pixels wide.
    // Nothing is selected or made current: a selection here would reach the
    // owner as a choice.
    void InitColumns(float unit);
    // order = 0 .. count - 1 (table order).
    void ResetOrder();
    // Sorts order by the shared sort state and shows the change.
    void SortOrder();
    // Appends `entry` to the subject table, then shows it at its sorted place;
    // the row count becomes the subject count.
    void AddSubject(const SubjectEntry& entry);
    // Removes the table entry shown in `row`; the owner sets the row count.
    void RemoveSubjectAtRow(int row);
    // What a header click does: flip the shared direction, mark the column,
    // sort by it and show one row per subject.
    void SortByColumn(int column);

    void SetRowCount(int rows);
    int rowCount() const;
    // The table index row `row` shows, or -1 for a blank or missing row.
    int SubjectIndexAtRow(int row) const;
    QString CellText(int row, int column) const;
    // How many rows fit without scrolling.
    int VisibleRowCapacity() const;

    SortableHeader* header() const { return header_; }
    SubjectListModel* listModel() const { return model_; }

    std::vector<std::int32_t> order;

    SubjectTable& table() const { return table_; }

  private:
    SubjectTable& table_;
    SortableHeader* header_;
    SubjectListModel* model_;
};
