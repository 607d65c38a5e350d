/*
 * Lets the operator add and remove breath subjects in a working list, whose entries reach the
 * configuration on Exit. Register and Delete read the two edits, check them against rows_ and,
 * when the card system is on and a reader is open, wait for a card request whose outcome decides
 * what happens to the row. busy_ shuts out the three buttons during that wait, and rewriting_
 * keeps changes made by the code from being taken for the operator's selection. Rows are found
 * again by ID and name after a wait, because sorting may have moved them.
 */
#include "breath/subjects/registration_dialog.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <algorithm>

#include "breath/card/card_service.h"
#include "breath/subjects/gls_list.h"
#include "common/controls/image_button.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "resources/breath/dialogs/registration_dialog_table.h"

#include <QLoggingCategory>

namespace {
// Registrations by subject ID only: names and card keys stay out of the log.
Q_LOGGING_CATEGORY(lcBreathSubjects, "breath.subjects", QtInfoMsg)
}  // namespace

namespace {

constexpr int kDialogIcon = 128;
constexpr int kRegisterBitmap = 190;
constexpr int kDeleteBitmap = 189;
constexpr int kExitBitmap = 188;
// The ID edit's width holds this many characters: the list's character unit.
constexpr float kIdEditCharacters = 19.0f;
constexpr ListColumn kColumns[] = {{"NO", 7}, {"ID", 10}, {"Name", 20}};

QString FromStation(const char* field, std::size_t width) {
    return QString::fromLocal8Bit(EntryText(field, width).c_str());
}

std::string ToStation(const QLineEdit& edit, std::size_t length) {
    // The edit's maximum length counts characters, while the stored field counts bytes. A
    // character can take several bytes in the local encoding, so the limit is applied again after
    // the conversion.
    return edit.text().toLocal8Bit().toStdString().substr(0, length);
}

}  // namespace

std::string BreathSaveFailedText(const std::string& path, const std::string& cause) {
    return path + " could not be written: " + cause +
           "\nThe subjects stay in use and are written by the next save.";
}

BreathRegistrationDialog::BreathRegistrationDialog(BreathConfig& config, BreathSortState& sort,
                                                   CardService* cards, SaveConfig save,
                                                   std::string configPath, QWidget* parent)
    : QDialog(parent),
      config_(config),
      sort_(sort),
      cards_(cards),
      save_(std::move(save)),
      configPath_(std::move(configPath)) {
    controls_ = BuildDialog(*this, kBreathRegistrationDialogTable);
    setWindowIcon(LoadIconResource(kDialogIcon));
    setAccessibleName(QStringLiteral("Registration of subjects"));

    list_ = new BreathSubjectListView;
    // The list takes the place of the control built from the dialog table, so it has to exist
    // before columns, rows and signals are attached to it.
    ReplaceControl(controls_, kBreathRegistrationList, list_);
    list_->setAccessibleName(QStringLiteral("Registered subjects"));
    idEdit_ = controls_.get<QLineEdit>(kBreathRegistrationIdEdit);
    idEdit_->setMaxLength(static_cast<int>(kBreathIdLength));
    idEdit_->setAccessibleName(QStringLiteral("ID of the subject"));
    nameEdit_ = controls_.get<QLineEdit>(kBreathRegistrationNameEdit);
    nameEdit_->setMaxLength(static_cast<int>(kBreathNameLength));
    nameEdit_->setAccessibleName(QStringLiteral("Name of the subject"));

    SetUpButton(kBreathRegistrationRegisterButton, kRegisterBitmap, "Register",
                "Register the subject", &BreathRegistrationDialog::Register);
    SetUpButton(kBreathRegistrationDeleteButton, kDeleteBitmap, "Delete", "Delete the subject",
                &BreathRegistrationDialog::Delete);
    SetUpButton(kBreathRegistrationExitButton, kExitBitmap, "Exit", "Save and close",
                &BreathRegistrationDialog::Exit);

    // An edit 152 pixels wide gives a unit of 8.0, which SubjectColumnWidths turns into 9 pixels a
    // character: columns of 63, 90 and 180 pixels.
    const float unit = static_cast<float>(idEdit_->width()) / kIdEditCharacters;
    list_->SetColumns(kColumns, SubjectColumnWidths(kColumns, unit));
    // HeaderClicked flips the direction before it sorts, so the first click on a column sorts in
    // descending order.
    sort_.ascending = true;
    rows_.reserve(config_.subjects.capacity());
    for (const BreathSubjectEntry& entry : config_.subjects) {
        // Numbers start at 1 in the order of the configuration. The -1 tells loaded rows from
        // those registered in this dialog, which AppendRow counts with registered_.
        rows_.push_back({entry, static_cast<int>(rows_.size()) + 1, -1});
    }
    // The model keeps this pointer, so later changes to rows_ go through the model's change
    // methods.
    list_->listModel()->SetRows(&rows_);
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            &BreathRegistrationDialog::HeaderClicked);
    // A row the operator selects; the current row a focus change sets chooses nothing.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // A change that only deselects rows arrives with an empty selection and leaves the
                // edits as they are.
                if (!rewriting_ && !selected.isEmpty()) {
                    RowSelected(selected.indexes().front().row());
                }
            });
    // The operator starts by typing a new subject's ID.
    idEdit_->setFocus();
}

void BreathRegistrationDialog::SetUpButton(int id, int bitmapId, const char* caption,
                                           const char* accessibleName,
                                           void (BreathRegistrationDialog::*action)()) {
    auto* button = controls_.get<ImageButton>(id);
    button->SetImage(bitmapId, 0.6f, 0.6f, QColor(0, 0, 255), caption);
    button->setAccessibleName(QString::fromLatin1(accessibleName));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, action);
}

void BreathRegistrationDialog::ResortRows() {
    // Rewriting the rows raises selection notifications that choose nothing.
    rewriting_ = true;
    // The sort runs inside the model's reset, so the view never draws a half-sorted list.
    list_->listModel()->ResetRows([this] { SortBreathRows(rows_, sort_); });
    rewriting_ = false;
}

void BreathRegistrationDialog::HeaderClicked(int column) {
    if (column == 0) {
        return;  // "NO" does not sort
    }
    // The direction flips on a click on either column, also when the click moves the sort from ID
    // to name.
    sort_.ascending = !sort_.ascending;
    list_->header()->SetSortImage(column, sort_.ascending);
    sort_.column = column;  // 1 ID, 2 name
    ResortRows();
}

void BreathRegistrationDialog::RowSelected(int row) {
    // The row is used without a range check: callers pass a row the view has just selected or one
    // clamped to the list.
    const BreathSubjectEntry& entry = rows_[static_cast<std::size_t>(row)].entry;
    idEdit_->setText(FromStation(entry.id, sizeof entry.id));
    nameEdit_->setText(FromStation(entry.name, sizeof entry.name));
}

std::string BreathRegistrationDialog::TypedId() const {
    return ToStation(*idEdit_, kBreathIdLength);
}

std::string BreathRegistrationDialog::TypedName() const {
    return ToStation(*nameEdit_, kBreathNameLength);
}

bool BreathRegistrationDialog::CardSystemOn() const {
    return config_.settings.useCardSystem != 0;
}

void BreathRegistrationDialog::SetBusy(bool busy) {
    busy_ = busy;
    for (int id : {kBreathRegistrationRegisterButton, kBreathRegistrationDeleteButton,
                   kBreathRegistrationExitButton}) {
        // Exit is blocked together with the others, so the dialog is not closed from its button
        // while a card request is open.
        controls_.widget(id)->setEnabled(!busy);
    }
    if (!busy) {
        // Tells listeners that the request is over; it is not emitted when one begins.
        emit cardRequestDone();
    }
}

void BreathRegistrationDialog::Register() {
    // The disabled buttons already stop clicks. This check covers a call that does not come from a
    // button.
    if (busy_) {
        return;
    }
    const std::string id = TypedId();
    const std::string name = TypedName();
    // The check comes before any card is touched, so a refused ID or name costs no card write.
    switch (CheckBreathRegistration(rows_, id, name)) {
        case BreathRegistrationCheck::IdNotAvailable:
            OpenMessage(this, kBreathIdNotAvailableText);
            return;
        case BreathRegistrationCheck::NameNotAvailable:
            OpenMessage(this, kBreathNameNotAvailableText);
            return;
        case BreathRegistrationCheck::Accepted:
            break;
    }
    // The entry is fixed here and captured by the callback below, so typing in the edits during
    // the card write does not change who is registered.
    const BreathSubjectEntry entry = MakeBreathEntry(id, name);
    if (!CardSystemOn()) {
        AppendRow(entry);
        return;
    }
    if (cards_ == nullptr || !cards_->IsReaderOpen()) {
        return;  // no reader: nothing registered, and nothing said
    }
    // Set before the request goes out; the callback clears it on every outcome.
    SetBusy(true);
    cards_->WriteSubjectCard(
        CardSubjectFields::FromEntryFields(entry.id, entry.name), CardPurpose::Register,
        ListedCardSerials(rows_), this, [this, entry](const CardWriteOutcome& outcome) {
            if (outcome.result == CardWriteResult::Written) {
                // The captured entry is const inside the callback, so a copy takes the check value
                // and serial that the card write returned. No row is added unless the card was
                // written.
                BreathSubjectEntry written = entry;
                written.cardCheck = outcome.checkValue;
                std::copy(outcome.serial.begin(), outcome.serial.end(), written.cardSerial);
                AppendRow(written);
            } else if (*CardWriteMessage(outcome.result) != '\0') {
                // A result with an empty message is passed over in silence.
                OpenMessage(this, CardWriteMessage(outcome.result));
            }
            // Released last, so cardRequestDone is emitted when the new row is already in the
            // list.
            SetBusy(false);
        });
}

void BreathRegistrationDialog::AppendRow(const BreathSubjectEntry& entry) {
    // The configuration's table gets its room along with the list, though its entries are not
    // replaced until Exit.
    GrowBreathTableIfFull(config_.subjects, rows_.size());
    if (rows_.size() == rows_.capacity()) {
        // Growing by a fixed step before the insertion spares push_back a reallocation of its own
        // choosing.
        rows_.reserve(rows_.capacity() + kSubjectTableGrowth);
    }
    list_->listModel()->AppendRow([this, &entry] {
        // With 12 rows in the list the new one gets number 13, and the first subject registered in
        // this dialog gets count 0 if registered_ starts there.
        rows_.push_back({entry, static_cast<int>(rows_.size()) + 1, registered_++});
    });
    // The precision bounds the read to the field's size, even if the ID had no terminating zero.
    qCInfo(lcBreathSubjects, "Subject registered: ID %.*s", static_cast<int>(sizeof entry.id),
           entry.id);
    // New rows go to the end whatever the current sort, so the last row is the one to bring into
    // view.
    list_->scrollTo(list_->model()->index(static_cast<int>(rows_.size()) - 1, 0));
}

void BreathRegistrationDialog::Delete() {
    if (busy_) {
        return;
    }
    const std::string id = TypedId();
    const std::string name = TypedName();
    // ID and name must lead to a row before anything is asked or any card is touched.
    const int row = FindBreathRow(rows_, id, name);
    if (row < 0) {
        OpenMessage(this, kBreathNoMatchText);
        return;
    }
    if (!CardSystemOn()) {
        RemoveRow(id, name);
        return;
    }
    if (cards_ == nullptr || !cards_->IsReaderOpen()) {
        // With the card system on but no reader at hand, the operator decides whether the row goes
        // without its card.
        DeleteWithoutCard(id, name);
        return;
    }
    // Only the subject's own card is blanked: the serial is checked in the
    // same step as the write, on the reader's thread.
    CardSerial own;
    const BreathSubjectEntry& entry = rows_[static_cast<std::size_t>(row)].entry;
    // The serial is copied out here, because the reference into rows_ would not survive a change
    // of the list during the request.
    std::copy(std::begin(entry.cardSerial), std::end(entry.cardSerial), own.begin());
    SetBusy(true);
    cards_->EraseSubjectCard(own, this, [this, id, name](const CardWriteOutcome& outcome) {
        // Cleared first, unlike in Register, because several branches below return early.
        // cardRequestDone is therefore emitted before the row is removed.
        SetBusy(false);
        // The outcomes fall into three groups: no card was reached and the operator is asked, the
        // wrong card was presented and the row stays, or the row is removed, with a message first
        // if the write did not succeed.
        switch (outcome.result) {
            case CardWriteResult::NoReader:
            case CardWriteResult::DetectionFail:
                DeleteWithoutCard(id, name);
                return;
            case CardWriteResult::OtherCard:
                OpenMessage(this, kBreathCardMismatchText);
                return;
            case CardWriteResult::WriteFail:
            case CardWriteResult::RegisteredCard:
                OpenMessage(this, CardWriteMessage(outcome.result));
                break;
            case CardWriteResult::Written:
                break;
        }
        // The row goes whatever became of the card.
        RemoveRow(id, name);
    });
}

void BreathRegistrationDialog::DeleteWithoutCard(const std::string& id, const std::string& name) {
    // The row goes on Yes; the dialog waits for the answer behind the question.
    OpenMessage(this, kBreathDeleteAnywayText, MessageButtons::YesNo,
                [this, id, name](MessageAnswer answer) {
                    if (answer == MessageAnswer::Yes) {
                        RemoveRow(id, name);
                    }
                });
}

void BreathRegistrationDialog::RemoveRow(const std::string& id, const std::string& name) {
    // Looked up afresh, since the list may have changed since Delete found the row. If the subject
    // is no longer there, nothing happens.
    const int row = FindBreathRow(rows_, id, name);
    if (row < 0) {
        return;
    }
    // The selection the removal moves chooses nothing: the edits follow below.
    rewriting_ = true;
    // The erasing happens inside the model's removal, so the view's indexes stay in step with
    // rows_.
    list_->listModel()->RemoveRow(row, [this, row] { rows_.erase(rows_.begin() + row); });
    rewriting_ = false;
    qCInfo(lcBreathSubjects, "Subject deleted: ID %s", id.c_str());
    if (rows_.empty()) {
        // With no subject left to show, the edits keep the text of the deleted one.
        list_->clearSelection();
        return;
    }
    // The subject that took the deleted one's place is highlighted and shown
    // in the edits, so the next Delete removes what the operator sees.
    const int shown = std::min(row, static_cast<int>(rows_.size()) - 1);
    // Deleting row 1 of 5 shows the new row 1, formerly row 2. Deleting the last, row 4, leaves 4
    // rows and shows min(4, 3) = 3.
    list_->selectRow(shown);
    // Called directly, because the removal may already have moved the selection to this row, and
    // selecting it again would raise no notification.
    RowSelected(shown);
    // Scrolls to the row above the highlighted place, so the operator also sees the neighbour
    // before it; for row 0 that is row 0 itself.
    list_->scrollTo(list_->model()->index(row > 0 ? row - 1 : 0, 0));
}

void BreathRegistrationDialog::Exit() {
    if (busy_) {
        return;
    }
    // The new table is built completely from the rows before the configuration's old one is
    // emptied.
    std::vector<BreathSubjectEntry> table = SavedBreathTable(rows_);
    // The table keeps its room (count + 50 at load, grown by 50 when full).
    const std::size_t capacity = std::max(config_.subjects.capacity(), table.size());
    config_.subjects.clear();
    // Reserved before the assignment, so the table keeps room for later entries instead of
    // shrinking to the number saved.
    config_.subjects.reserve(capacity);
    config_.subjects.assign(table.begin(), table.end());
    // The stored count has to match the table before save_ runs.
    config_.settings.entryCount = static_cast<std::int32_t>(config_.subjects.size());
    std::string cause;
    // Without a save function the dialog closes as after a successful save, with the configuration
    // changed in memory alone. On failure the changes stay there too and are not rolled back.
    if (save_ && !save_(cause)) {
        // The dialog closes once the operator has read why.
        OpenMessage(this, BreathSaveFailedText(configPath_, cause), MessageButtons::Ok,
                    [this](MessageAnswer) { accept(); });
        return;
    }
    accept();
}
