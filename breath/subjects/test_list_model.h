#pragma once
// The rows of the Breath result dialog's test list: the passing tests of the
// file shown, by index, their texts made only when a cell is drawn.
#include <QAbstractTableModel>
#include <functional>
#include <span>
#include <vector>

#include "breath/store/breath_test_record.h"

class BreathTestListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using TestSource = std::function<std::span<const BreathTestRecord>()>;

    explicit BreathTestListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // The file's tests (read again at every draw: the store may grow or move
    // them) and the indexes of the rows, in order.
    void SetRows(TestSource tests, std::vector<int> indexes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QString CellText(int row, int column) const;
    const std::vector<int>& indexes() const { return indexes_; }
    // The test shown at `row`; nullptr outside the rows.
    const BreathTestRecord* TestAt(int row) const;

  private:
    TestSource tests_;
    std::vector<int> indexes_;
};
