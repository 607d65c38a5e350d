#include "qervo/subjects/registration_dialog.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <algorithm>

#include "common/controls/image_button.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "qervo/subjects/subject_list.h"
#include "qervo/subjects/subject_registration.h"
#include "qervo/subjects/subject_text.h"

#include <QLoggingCategory>

namespace {
// Registrations by subject ID only: names stay out of the log.
Q_LOGGING_CATEGORY(lcSubjects, "qervo.subjects", QtInfoMsg)
}  // namespace

namespace {

constexpr int kDialogIcon = 128;
constexpr int kRegisterBitmap = 143;
constexpr int kDeleteBitmap = 135;
constexpr int kExitBitmap = 138;
// The ID edit's width holds this many characters: the list's character unit.
constexpr float kIdEditCharacters = 19.0f;

QLineEdit* SetUpEdit(const DialogControls& controls, int id, int maxLength,
                     const char* accessibleName, QObject* owner) {
    auto* edit = controls.get<QLineEdit>(id);
    edit->setMaxLength(maxLength);
    edit->setValidator(new SubjectTextValidator(owner));
    edit->setAccessibleName(QString::fromUtf8(accessibleName));
    return edit;
}

}  // namespace

std::string SaveFailedText(const std::string& cause) {
    return "QERVO.CFG could not be written: " + cause +
           "\nThe registered subjects stay in use and are written by the next save.";
}

RegistrationDialog::RegistrationDialog(SubjectTable& table, SaveTable save, QWidget* parent)
    : QDialog(parent), table_(table), save_(std::move(save)) {
    controls_ = BuildDialog(*this, kRegistrationDialogTable);
    setWindowIcon(LoadIconResource(kDialogIcon));
    setAccessibleName(QStringLiteral("Registration of subjects"));

    list_ = new SubjectListView(table_);
    ReplaceControl(controls_, kRegistrationList, list_);
    list_->setAccessibleName(QStringLiteral("Registered subjects"));
    idEdit_ = SetUpEdit(controls_, kRegistrationIdEdit, static_cast<int>(kSubjectIdLength),
                        "ID of the subject", this);
    nameEdit_ = SetUpEdit(controls_, kRegistrationNameEdit, static_cast<int>(kSubjectNameLength),
                          "Name of the subject", this);

    list_->InitColumns(static_cast<float>(idEdit_->width()) / kIdEditCharacters);
    table_.sortState().subjectSortColumn = 2;
    ReserveSpareEntries(table_);
    list_->ResetOrder();
    list_->SetRowCount(table_.count());
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // A row selected, or the selected row let go: either way it is told.
                const QItemSelection& changed = selected.isEmpty() ? deselected : selected;
                if (!changed.isEmpty()) {
                    RowNotified(changed.indexes().front().row());
                }
            });

    ConfigureButton(kRegistrationRegisterButton, kRegisterBitmap, "Register the subject",
                    &RegistrationDialog::Register);
    ConfigureButton(kRegistrationDeleteButton, kDeleteBitmap, "Delete the subject",
                    &RegistrationDialog::Delete);
    ConfigureButton(kRegistrationExitButton, kExitBitmap, "Save and close",
                    &RegistrationDialog::Exit);
    // The operator starts by typing a new subject's ID.
    idEdit_->setFocus();
}

void RegistrationDialog::ConfigureButton(int id, int bitmapId, const char* accessibleName,
                                         void (RegistrationDialog::*action)()) {
    auto* button = controls_.get<ImageButton>(id);
    // Only the pictures show: the caption is empty.
    button->SetImage(bitmapId, 1.0f, 0.6f, QColor(0, 0, 255), "");
    button->setAccessibleName(QString::fromUtf8(accessibleName));
    // Enter presses none of them: the dialog closes only through Exit, Esc or the close box.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, action);
}

void RegistrationDialog::RowNotified(int row) {
    idEdit_->setText(list_->CellText(row, 0));
    nameEdit_->setText(list_->CellText(row, 1));
    // The first row shows the placeholder while the list is in table order.
    const bool editable = row != 0;
    idEdit_->setEnabled(editable);
    nameEdit_->setEnabled(editable);
}

void RegistrationDialog::Register() {
    const std::optional<std::string> id = EncodeSubjectText(idEdit_->text());
    const std::optional<std::string> name = EncodeSubjectText(nameEdit_->text());
    if (!id || !name) {
        return;  // the edits take only characters that can be stored
    }
    switch (CheckRegistration(table_.entries(), *id, *name)) {
        case RegistrationCheck::Ignored:
            return;
        case RegistrationCheck::IdNotAvailable:
            OpenMessage(this, kIdNotAvailableText);
            return;
        case RegistrationCheck::NameNotAvailable:
            OpenMessage(this, kNameNotAvailableText);
            return;
        case RegistrationCheck::Accepted:
            break;
    }
    GrowIfFull(table_);
    list_->AddSubject(MakeSubjectEntry(*id, *name));
    qCInfo(lcSubjects).noquote() << "Subject registered: ID" << idEdit_->text();
}

void RegistrationDialog::Delete() {
    const std::optional<std::string> id = EncodeSubjectText(idEdit_->text());
    const std::optional<std::string> name = EncodeSubjectText(nameEdit_->text());
    if (id && name) {
        if (IsPlaceholder(table_.entries(), *id, *name)) {
            OpenMessage(this, kPlaceholderKeptText);
            return;
        }
        const int count = table_.count();
        for (int row = 0; row < count; ++row) {
            const int entry = list_->SubjectIndexAtRow(row);
            if (entry >= 0 && EntryMatches(table_.at(entry), *id, *name)) {
                list_->RemoveSubjectAtRow(row);
                qCInfo(lcSubjects).noquote() << "Subject deleted: ID" << idEdit_->text();
                // Rows past the last entry stay as blank rows while the list has room.
                list_->SetRowCount(std::max(table_.count(), list_->VisibleRowCapacity()));
                return;
            }
        }
    }
    OpenMessage(this, kNoMatchText);
}

void RegistrationDialog::Exit() {
    accept();
}

void RegistrationDialog::done(int result) {
    ShrinkToCount(table_);
    const SaveResult saved = save_ ? save_() : SaveResult{};
    if (saved.ok) {
        QDialog::done(result);
        return;
    }
    // The dialog stays up under the message and closes once it is answered.
    OpenMessage(this, SaveFailedText(saved.cause), MessageButtons::Ok,
                [this, result](MessageAnswer) { QDialog::done(result); });
}
