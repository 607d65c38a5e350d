#include "qervo/subjects/selection_dialog.h"

#include <QItemSelectionModel>

#include "qervo/subjects/subject_list.h"

namespace {
// The hidden label holds ten digits: its width over ten is the list's character unit.
constexpr float kDigitsInLabel = 10.0f;
}  // namespace

SelectionDialog::SelectionDialog(SubjectTable& table, QWidget* parent)
    : QDialog(parent), table_(table) {
    controls_ = BuildDialog(*this, kSelectionDialogTable);
    setAccessibleName(QStringLiteral("Choose a subject"));

    // The list only shows the table here: no row is ever added or removed.
    list_ = new SubjectListView(table_);
    ReplaceControl(controls_, kSelectionList, list_);
    list_->setAccessibleName(QStringLiteral("Subjects; a click chooses one"));

    QWidget* digits = controls_.widget(kSelectionDigitsLabel);
    digits->hide();
    list_->InitColumns(static_cast<float>(digits->width()) / kDigitsInLabel);
    table_.sortState().subjectSortColumn = 2;
    list_->ResetOrder();
    list_->SetRowCount(table_.count());
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.isEmpty()) {
                    Choose(selected.indexes().front().row());
                }
            });
}

void SelectionDialog::Choose(int row) {
    const int entry = list_->SubjectIndexAtRow(row);
    if (selectedIndex_ != -1 || entry < 0) {
        return;  // the first choice closes the dialog; later notifications change nothing
    }
    selectedIndex_ = entry;
    selectedEntry_ = table_.at(entry);
    accept();
}
