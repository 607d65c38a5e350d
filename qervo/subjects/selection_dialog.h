#pragma once
// The selection dialog (dialog 153): a picker over the registered subjects.
// One click on a row chooses that subject and closes the dialog (Accepted);
// Esc or the close box close it with nothing chosen (Rejected). A header click
// sorts the list with the direction shared by every subject list, so the row
// clicked is the subject returned, whatever the order shown.
// Modal: one dialog per pick, shown with open(); read the choice on finished().
#include <QDialog>
#include <cstdint>
#include <vector>

#include "common/controls/dialog_builder.h"
#include "qervo/settings/station_config.h"
#include "qervo/subjects/subject_table.h"
#include "resources/qervo/dialogs/selection_dialog_table.h"

class SubjectListView;

class SelectionDialog : public QDialog {
    Q_OBJECT
  public:
    // `table` is only read (its shared sort state may change); it outlives the dialog.
    explicit SelectionDialog(SubjectTable& table, QWidget* parent = nullptr);

    // The table index of the subject chosen; -1 when none was.
    std::int32_t selectedIndex() const { return selectedIndex_; }
    // A copy of the chosen entry (all zeros when none was chosen).
    const SubjectEntry& selectedEntry() const { return selectedEntry_; }

    QWidget* control(int id) const { return controls_.widget(id); }
    SubjectListView* list() const { return list_; }

  private:
    void Choose(int row);

    SubjectTable& table_;
    DialogControls controls_;
    SubjectListView* list_ = nullptr;
    std::int32_t selectedIndex_ = -1;
    SubjectEntry selectedEntry_{};
};
