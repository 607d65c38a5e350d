#pragma once
// The Breath selection dialog (dialog 182): a picker over the registered
// subjects for the measure dialog. A click on a row chooses its subject and
// closes the dialog (Accepted); Escape or the close box choose nothing. A
// header click sorts the subject table itself (a later save writes that
// order; positions stay).
// Modal: shown with open(); read the choice on finished().
#include <QDialog>
#include <vector>

#include "breath/subjects/subject_rows.h"
#include "common/controls/dialog_builder.h"

class BreathSubjectListView;

class BreathSelectionDialog : public QDialog {
    Q_OBJECT
  public:
    // `table` and `sort` outlive the dialog.
    BreathSelectionDialog(std::vector<BreathSubjectEntry>& table, BreathSortState& sort,
                          QWidget* parent = nullptr);

    // The table index of the subject chosen; -1 when none was.
    int selectedIndex() const { return selectedIndex_; }
    // A copy of the chosen entry (zeros when none was chosen).
    const BreathSubjectEntry& selectedEntry() const { return selectedEntry_; }
    QWidget* control(int id) const { return controls_.widget(id); }
    BreathSubjectListView* list() const { return list_; }

  private:
    void ShowAllRows();
    void HeaderClicked(int column);
    void Choose(int row);

    std::vector<BreathSubjectEntry>& table_;
    std::vector<BreathSubjectRow> rows_;  // the table as the list shows it
    BreathSortState& sort_;
    DialogControls controls_;
    BreathSubjectListView* list_ = nullptr;
    bool rewriting_ = false;
    int selectedIndex_ = -1;
    BreathSubjectEntry selectedEntry_{};
};
