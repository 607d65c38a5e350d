#pragma once
// The virtual list of stored tests: rows are record indexes, newest first, and
// only the cells the view asks for are formatted. The list reads the records
// through the container it is bound to, never through a saved element address,
// so the store may grow (and move) its array while the list shows it.
#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <vector>

#include "common/controls/header_ctrl.h"
#include "qervo/store/record_array.h"
#include "qervo/store/stored_test.h"

// The texts of the record list's cells, one row per index, last index first.
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit RecordListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetLayout(int layout);
    int layout() const { return layout_; }
    void BindRecords(RecordsRef records);
    void AppendRow(int recordIndex);
    void SetRows(std::vector<int> indexes);
    const std::vector<int>& indexes() const { return indexes_; }
    QString CellText(int row, int column) const;

    // Cells formatted so far (how much a repaint costs).
    mutable std::int64_t cellRequests = 0;

  private:
    int layout_ = 1;
    RecordsRef records_;
    std::vector<int> indexes_;  // oldest first; the last one is the top row
};

class RecordListView : public QTableView {  // CVTDATListCtrl
    Q_OBJECT
  public:
    explicit RecordListView(QWidget* parent = nullptr);
    // layout 1: Date, Time, Result, Mode, Photo; any other: ID, Name, Date, Time, Result, Mode,
    // Photo. Each column is (unit * characters) truncated + 1 pixels wide.
    void InitColumns(float unit, int layout);
    void BindRecords(RecordsRef records);
    // Appends a record index; it shows as the top row.
    void AppendRow(int recordIndex);
    // Replaces the rows (record indexes, oldest first).
    void SetRows(std::vector<int> indexes);
    int rowCount() const;
    // The text of a cell as the view shows it ("" when there is none).
    QString CellText(int row, int column) const;
    // The record index row `row` shows, or -1.
    int RecordIndexAtRow(int row) const;

    SortableHeader* header() const { return header_; }
    RecordListModel* listModel() const { return model_; }

    void doItemsLayout() override;

  private:
    void ExtendRowScrollRange(int rowHeight);

    SortableHeader* header_;
    RecordListModel* model_;
    // Rows added at the top since the last layout, while nothing else changed
    // the rows; -1 when the next layout must draw every row again.
    int rowsAddedOnTop_ = -1;
};
