#pragma once
// The report list of the Breath station's dialogs (BreathSubjectListView): grid
// lines, whole-row selection, and the sortable header with the arrows of
// bitmaps 134 (up) and 186 (down), over a model of the owner's subject rows
// ("NO", ID and name), whose texts are made only when a cell is drawn.
#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "breath/subjects/subject_rows.h"
#include "common/controls/header_ctrl.h"

struct ListColumn {
    const char* title;
    int characters;
};

class BreathSubjectListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit BreathSubjectListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void SetColumns(std::span<const ListColumn> columns);
    // The rows shown: the owner's, which outlive the model; none until set.
    void SetRows(const std::vector<BreathSubjectRow>* rows);
    // The owner changes its rows inside `change`, while the views are told:
    // all of them (a sort, a new table), one appended at the end, or row
    // `row` removed.
    void ResetRows(const std::function<void()>& change);
    void AppendRow(const std::function<void()>& append);
    void RemoveRow(int row, const std::function<void()>& remove);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QString CellText(int row, int column) const;
    // Cells formatted so far.
    mutable std::int64_t cellRequests = 0;

  private:
    std::vector<QString> titles_;
    const std::vector<BreathSubjectRow>* rows_ = nullptr;
};

class BreathSubjectListView : public QTableView {  // CGLSListCtrl
    Q_OBJECT
  public:
    explicit BreathSubjectListView(QWidget* parent = nullptr);

    // The columns with their pixel widths (one per column).
    void SetColumns(std::span<const ListColumn> columns, std::span<const int> widths);
    int rowCount() const { return model_->rowCount(); }
    QString CellText(int row, int column) const { return model_->CellText(row, column); }

    SortableHeader* header() const { return header_; }
    BreathSubjectListModel* listModel() const { return model_; }

  private:
    SortableHeader* header_;
    BreathSubjectListModel* model_;
};

// Column widths of the subject lists: (trunc(unit) + 1) pixels a character.
std::vector<int> SubjectColumnWidths(std::span<const ListColumn> columns, float unit);
