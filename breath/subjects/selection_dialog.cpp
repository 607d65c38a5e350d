/*
 * Shows the subject table as a list and closes as soon as a row is selected. The rows are rebuilt
 * from table_ in its own order, so a row number is also a table index, which Choose relies on. A
 * header click therefore sorts table_ itself and then rebuilds the rows.
 */
#include "breath/subjects/selection_dialog.h"

#include <QItemSelectionModel>
#include <QLabel>

#include "breath/subjects/gls_list.h"
#include "platform/resources.h"
#include "resources/breath/dialogs/selection_dialog_table.h"

namespace {

constexpr int kDialogIcon = 128;
// The hidden label "1234567890" is ten characters wide: the list's character unit.
constexpr float kDigitsLabelCharacters = 10.0f;
constexpr ListColumn kColumns[] = {{"NO", 7}, {"ID", 10}, {"Name", 20}};

}  // namespace

BreathSelectionDialog::BreathSelectionDialog(std::vector<BreathSubjectEntry>& table,
                                             BreathSortState& sort, QWidget* parent)
    : QDialog(parent), table_(table), sort_(sort) {
    controls_ = BuildDialog(*this, kBreathSelectionDialogTable);
    setWindowIcon(LoadIconResource(kDialogIcon));
    setAccessibleName(QStringLiteral("Selection of the subject"));
    list_ = new BreathSubjectListView;
    ReplaceControl(controls_, kBreathSelectionList, list_);
    list_->setAccessibleName(QStringLiteral("Registered subjects: choose one"));
    auto* digits = controls_.get<QLabel>(kBreathSelectionDigitsLabel);
    digits->setAccessibleName(QStringLiteral("Character width"));
    digits->hide();

    // Hiding the label leaves its width, so it can still be measured.
    const float unit = static_cast<float>(digits->width()) / kDigitsLabelCharacters;
    list_->SetColumns(kColumns, SubjectColumnWidths(kColumns, unit));
    // Nothing is sorted on opening. HeaderClicked flips this before sorting, so the first click
    // sorts descending.
    sort_.ascending = true;
    list_->listModel()->SetRows(&rows_);
    ShowAllRows();
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            &BreathSelectionDialog::HeaderClicked);
    // A row the operator selects; the current row a focus change sets chooses nothing.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // Clearing a selection also notifies, with nothing selected.
                if (!rewriting_ && !selected.isEmpty()) {
                    Choose(selected.indexes().front().row());
                }
            });
}

void BreathSelectionDialog::ShowAllRows() {
    // Rewriting the rows raises selection notifications that choose nothing.
    rewriting_ = true;
    list_->listModel()->ResetRows([this] {
        rows_.clear();
        for (const BreathSubjectEntry& entry : table_) {
            // Numbered by present position, so the top row is 1 again after every sort.
            rows_.push_back({entry, static_cast<int>(rows_.size()) + 1, -1});
        }
    });
    rewriting_ = false;
}

void BreathSelectionDialog::HeaderClicked(int column) {
    if (column == 0) {
        return;  // "NO" does not sort
    }
    // Flips whichever column is clicked: after "ID" descending, a click on "Name" sorts ascending.
    sort_.ascending = !sort_.ascending;
    list_->header()->SetSortImage(column, sort_.ascending);
    // Has to be set before SortBreathTable, which gets its column and direction from sort_.
    sort_.column = column;
    SortBreathTable(table_, sort_);
    ShowAllRows();
}

void BreathSelectionDialog::Choose(int row) {
    if (row < 0 || row >= static_cast<int>(table_.size())) {
        return;
    }
    selectedIndex_ = row;
    // Stored before accept(), so whoever is told of the acceptance finds the choice in place.
    selectedEntry_ = table_[static_cast<std::size_t>(row)];
    accept();
}
