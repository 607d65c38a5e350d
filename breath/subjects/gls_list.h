#pragma once
// The report list of the Breath station's dialogs (BreathSubjectListView): grid lines,
// whole-row selection, and the sortable header with the arrows of bitmaps 134
// (up) and 186 (down). The rows are texts the owner writes.
#include <QStandardItemModel>
#include <QTableView>
#include <span>
#include <vector>

#include "common/controls/header_ctrl.h"

struct ListColumn {
    const char* title;
    int characters;
};

class BreathSubjectListView : public QTableView {  // CGLSListCtrl
    Q_OBJECT
  public:
    explicit BreathSubjectListView(QWidget* parent = nullptr);

    // The columns with their pixel widths (one per column).
    void SetColumns(std::span<const ListColumn> columns, std::span<const int> widths);
    // Replaces the texts of row `row` (added when it is the next one).
    void SetRowTexts(int row, const QStringList& texts);
    void RemoveRow(int row);
    void ClearRows();
    int rowCount() const { return model_->rowCount(); }
    QString CellText(int row, int column) const;

    SortableHeader* header() const { return header_; }

  private:
    SortableHeader* header_;
    QStandardItemModel* model_;
};

// Column widths of the subject lists: (trunc(unit) + 1) pixels a character.
std::vector<int> SubjectColumnWidths(std::span<const ListColumn> columns, float unit);
