#pragma once
// The virtual list of stored tests: rows are record indexes, newest first, and
// only the cells the view asks for are formatted. The list reads the records
// through the container it is bound to, never through a saved element address,
// so the store may grow (and move) its array while the list shows it.
#include <QTableView>
#include <vector>

#include "qervo/store/test_record.h"

class CVTDATListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CVTDATListCtrl(QWidget* parent = nullptr);
    // layout 1: Date, Time, Result, Mode, Photo; any other: ID, Name, Date, Time, Result, Mode, Photo.
    // Each column is (unit * characters) truncated + 1 pixels wide.
    void InitColumns(float unit, int layout);
    void BindRecords(const std::vector<TestRecord>* records);
    // Appends a record index; it shows as the top row.
    void AppendRow(int recordIndex);
    // Replaces the rows (record indexes, oldest first).
    void SetRows(std::vector<int> indexes);
    int rowCount() const;
    // The text of a cell as the view shows it ("" when there is none).
    QString CellText(int row, int column) const;
};
