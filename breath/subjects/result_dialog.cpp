#include "breath/subjects/result_dialog.h"

#include <QLineEdit>
#include <QResizeEvent>

#include "breath/subjects/gls_list.h"
#include "common/controls/image_button.h"
#include "platform/resources.h"
#include "resources/breath/dialogs/result_dialog_table.h"

namespace {

constexpr int kDialogIcon = 128;
constexpr ListColumn kColumns[] = {{"NO", 7},    {"ID", 10},   {"Name", 20}, {"Result", 10},
                                   {"Date", 10}, {"Time", 10}, {"Mode", 8},  {"Low", 8},
                                   {"Hi", 8},    {"Photo", 45}};
// The low-level edit's width holds ten characters: the list's character unit.
constexpr float kLowEditCharacters = 10.0f;

struct ButtonSetUp {
    int id;
    int bitmapId;
    const char* caption;
    const char* accessibleName;
};
constexpr ButtonSetUp kButtons[] = {
    {kBreathResultDataFileButton, 193, "Data File", "Data file (no function here)"},
    {kBreathResultOkButton, 194, "O.K", "Apply the filter (no function here)"},
    {kBreathResultPrinterButton, 195, "Printer", "Print (no function here)"},
    {kBreathResultExcelButton, 196, "Excel", "Spreadsheet (no function here)"},
    {kBreathResultExitButton, 188, "Exit", "Hide the results"},
};

struct ControlName {
    int id;
    const char* accessibleName;
};
constexpr ControlName kControlNames[] = {
    {kBreathResultFromDate, "Period from"},
    {kBreathResultToDate, "Period to"},
    {kBreathResultAllIdsCheck, "All IDs"},
    {kBreathResultIdCombo, "ID"},
    {kBreathResultNormalAllRadio, "Normal mode: all levels"},
    {kBreathResultNormalRangeRadio, "Normal mode: level range"},
    {kBreathResultLowEdit, "Lowest level"},
    {kBreathResultHighEdit, "Highest level"},
    {kBreathResultFastAllRadio, "Fast mode: all levels"},
    {kBreathResultFastLevelRadio, "Fast mode: one level"},
    {kBreathResultFastLevelCombo, "Fast mode level"},
};

}  // namespace

BreathResultDialog::BreathResultDialog(QWidget* parent) : QDialog(parent) {
    controls_ = BuildDialog(*this, kBreathResultDialogTable);
    setWindowIcon(LoadIconResource(kDialogIcon));
    setAccessibleName(QStringLiteral("Results"));
    // The table's size is where it starts; the operator may make it larger.
    setMinimumSize(size());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);
    SetUpButtons();
    NameControls();

    list_ = new BreathSubjectListView;
    ReplaceControl(controls_, kBreathResultTestList, list_);
    list_->setAccessibleName(QStringLiteral("Tests"));
    const float unit =
        static_cast<float>(controls_.widget(kBreathResultLowEdit)->width()) / kLowEditCharacters;
    std::vector<int> widths;
    for (const ListColumn& column : kColumns) {
        widths.push_back(static_cast<int>(static_cast<float>(column.characters) * unit) + 1);
    }
    list_->SetColumns(kColumns, widths);

    rightMargin_ = width() - list_->geometry().right();
    bottomMargin_ = height() - list_->geometry().bottom();
}

void BreathResultDialog::SetUpButtons() {
    for (const ButtonSetUp& setUp : kButtons) {
        auto* button = controls_.get<ImageButton>(setUp.id);
        button->SetImage(setUp.bitmapId, 0.6f, 0.6f, QColor(0, 0, 255), setUp.caption);
        button->setAccessibleName(QString::fromLatin1(setUp.accessibleName));
        button->setAutoDefault(false);
    }
    connect(controls_.get<ImageButton>(kBreathResultExitButton), &QPushButton::clicked, this,
            &QDialog::reject);
}

void BreathResultDialog::NameControls() {
    for (const ControlName& name : kControlNames) {
        controls_.widget(name.id)->setAccessibleName(QString::fromLatin1(name.accessibleName));
    }
}

void BreathResultDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (list_ == nullptr) {
        return;
    }
    QRect area = list_->geometry();
    area.setRight(width() - rightMargin_);
    area.setBottom(height() - bottomMargin_);
    list_->setGeometry(area);
}
