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

QString FromStation(const char* field, std::size_t width) {
    return QString::fromLocal8Bit(EntryText(field, width).c_str());
}

}  // namespace

CBreathSelect::CBreathSelect(std::vector<BreathSubjectEntry>& table, BreathSortState& sort,
                             QWidget* parent)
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

    const float unit = static_cast<float>(digits->width()) / kDigitsLabelCharacters;
    list_->SetColumns(kColumns, SubjectColumnWidths(kColumns, unit));
    sort_.ascending = true;
    ShowAllRows();
    connect(list_->header(), &QHeaderView::sectionClicked, this, &CBreathSelect::HeaderClicked);
    // A row the operator selects; the current row a focus change sets chooses nothing.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!rewriting_ && !selected.isEmpty()) {
                    Choose(selected.indexes().front().row());
                }
            });
}

void CBreathSelect::ShowAllRows() {
    rewriting_ = true;
    list_->ClearRows();
    for (int row = 0; row < static_cast<int>(table_.size()); ++row) {
        const BreathSubjectEntry& entry = table_[static_cast<std::size_t>(row)];
        list_->SetRowTexts(row, {QString::number(row + 1), FromStation(entry.id, sizeof entry.id),
                                 FromStation(entry.name, sizeof entry.name)});
    }
    rewriting_ = false;
}

void CBreathSelect::HeaderClicked(int column) {
    if (column == 0) {
        return;  // "NO" does not sort
    }
    sort_.ascending = !sort_.ascending;
    list_->header()->SetSortImage(column, sort_.ascending);
    sort_.column = column;
    SortBreathTable(table_, sort_);
    ShowAllRows();
}

void CBreathSelect::Choose(int row) {
    if (row < 0 || row >= static_cast<int>(table_.size())) {
        return;
    }
    selectedIndex_ = row;
    selectedEntry_ = table_[static_cast<std::size_t>(row)];
    accept();
}
