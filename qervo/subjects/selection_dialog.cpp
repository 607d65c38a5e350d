#include "qervo/subjects/selection_dialog.h"

#include <QItemSelectionModel>

#include "qervo/subjects/subject_list.h"

namespace {
// The hidden label holds ten digits: its width over ten is the list's character unit.
constexpr float kDigitsInLabel = 10.0f;
}  // namespace

SelectionDialog::SelectionDialog(const std::vector<SubjectEntry>& table, SubjectSortState& sort,
                                 QWidget* parent)
    : QDialog(parent), table_(table) {
    controls_ = BuildDialog(*this, kDialog153);
    setAccessibleName(QStringLiteral("Choose a subject"));

    // The list only shows the table here: no row is ever added or removed.
    list_ = new CVTMEMListCtrl(const_cast<std::vector<SubjectEntry>&>(table_), sort);
    ReplaceControl(controls_, kSelectionList, list_);
    list_->setAccessibleName(QStringLiteral("Subjects; a click chooses one"));

    QWidget* digits = controls_.widget(kSelectionDigitsLabel);
    digits->hide();
    list_->InitColumns(static_cast<float>(digits->width()) / kDigitsInLabel);
    sort.subjectSortColumn = 2;
    list_->ResetOrder();
    list_->SetRowCount(static_cast<int>(table_.size()));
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
    selectedEntry_ = table_[entry];
    accept();
}
