#pragma once
// The Breath registration dialog (dialog 133): the operator registers and
// deletes subjects. The dialog works on its list's rows; Exit writes them back
// to the table (in their stored order, then the new ones) and saves
// BREATH.CFG; Escape or the close box leave the table as it was. With the card
// system on, each new subject's card is written and a deleted subject's card
// blanked first, through the card reader's own thread: while a card request
// runs, Register, Delete and Exit wait greyed.
// Modal: shown with open(); finished() follows the save.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "breath/card/card_operations.h"
#include "breath/subjects/subject_rows.h"
#include "common/controls/dialog_builder.h"

class CardService;
class BreathSubjectListView;
class QLineEdit;

inline constexpr char kBreathIdNotAvailableText[] = "Not available ID";
inline constexpr char kBreathNameNotAvailableText[] = "Not available name";
inline constexpr char kBreathNoMatchText[] = "Matching data not found";
inline constexpr char kBreathDeleteAnywayText[] = "Card detection fail. Delete anyway ?";
inline constexpr char kBreathCardMismatchText[] = "Card data mismatch. Can not delete.";

// The message after BREATH.CFG could not be written on Exit.
std::string BreathSaveFailedText(const std::string& path, const std::string& cause);

class BreathRegistrationDialog : public QDialog {
    Q_OBJECT
  public:
    // Writes BREATH.CFG; false with `cause` set when it could not.
    using SaveConfig = std::function<bool(std::string& cause)>;

    // `config` (settings and table), `sort` and `cards` outlive the dialog;
    // `cards` may be null (no reader). `configPath` names the file in messages.
    BreathRegistrationDialog(BreathConfig& config, BreathSortState& sort, CardService* cards,
                             SaveConfig save, std::string configPath, QWidget* parent = nullptr);

    QWidget* control(int id) const { return controls_.widget(id); }
    BreathSubjectListView* list() const { return list_; }
    const std::vector<BreathSubjectRow>& rows() const { return rows_; }
    // True while a card request runs.
    bool busy() const { return busy_; }

  signals:
    // A card request ended (its message, if any, was shown).
    void cardRequestDone();

  private:
    void SetUpButton(int id, int bitmapId, const char* caption, const char* accessibleName,
                     void (BreathRegistrationDialog::*action)());
    void ResortRows();
    void HeaderClicked(int column);
    void RowSelected(int row);
    std::string TypedId() const;
    std::string TypedName() const;
    bool CardSystemOn() const;
    void SetBusy(bool busy);

    void Register();
    void AppendRow(const BreathSubjectEntry& entry);
    void Delete();
    void DeleteWithoutCard(const std::string& id, const std::string& name);
    void RemoveRow(const std::string& id, const std::string& name);
    void Exit();

    BreathConfig& config_;
    BreathSortState& sort_;
    CardService* cards_;
    SaveConfig save_;
    std::string configPath_;
    DialogControls controls_;
    BreathSubjectListView* list_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    std::vector<BreathSubjectRow> rows_;
    int registered_ = 0;
    bool rewriting_ = false;
    bool busy_ = false;
};
