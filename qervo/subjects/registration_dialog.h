#pragma once
// The registration dialog (dialog 145): the operator registers and deletes the
// people to be tested. The subject table changes at once; it is saved when the
// dialog closes, whichever way (Exit, Esc, the close box). A failed save is
// told to the operator; the table stays as edited and the next save writes it.
// Modal: one dialog per opening, shown with open(); finished() follows the save.
#include <QDialog>
#include <functional>
#include <vector>

#include "common/controls/dialog_builder.h"
#include "qervo/settings/station_config.h"
#include "qervo/subjects/save_result.h"
#include "qervo/subjects/subject_table.h"
#include "resources/qervo/dialogs/registration_dialog_table.h"

// The operator's messages.
inline constexpr const char* kIdNotAvailableText = "Not available ID";
inline constexpr const char* kNameNotAvailableText = "Not available name";
inline constexpr const char* kPlaceholderKeptText = "This ID cannot be deleted";
inline constexpr const char* kNoMatchText = "Matching data not found";
// The message after a failed save on closing.
std::string SaveFailedText(const std::string& cause);

class SubjectListView;
class QLineEdit;

class RegistrationDialog : public QDialog {
    Q_OBJECT
  public:
    // Writes QERVO.CFG with the settings in force and `table`.
    using SaveTable = std::function<SaveResult()>;

    // `table` (entry 0 the placeholder NONE / ANYBODY, with the sort state
    // shared by every subject list) outlives the dialog.
    RegistrationDialog(SubjectTable& table, SaveTable save, QWidget* parent = nullptr);

    QWidget* control(int id) const { return controls_.widget(id); }
    SubjectListView* list() const { return list_; }

  public slots:
    // Every close: the table shrinks to its count and is saved, then the dialog closes.
    void done(int result) override;

  private:
    void ConfigureButton(int id, int bitmapId, const char* accessibleName,
                         void (RegistrationDialog::*action)());
    void RowNotified(int row);
    void Register();
    void Delete();
    void Exit();

    SubjectTable& table_;
    SaveTable save_;
    DialogControls controls_;
    SubjectListView* list_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
};
