#pragma once
// The measure dialog's line for the testing programme: the chosen subject's
// confirmation case with its live countdown ("Confirmation test for H-7 from
// 10:42 until 10:57 (starts in 12:34)"), and the recording of a refusal to
// take the confirmation test, with a remark. Shown only while the programme
// is on.
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/message_box.h"

class Programme;
class QervoStation;
class QLabel;
class QLineEdit;
class QPushButton;

class MeasureCasePanel : public QWidget {
    Q_OBJECT
  public:
    MeasureCasePanel(QervoStation& station, QWidget* parent);

    // The subject chosen in the dialog (its ID as shown).
    void SetSubject(const std::string& subjectId);
    // Draws the case as it stands now (every second, and after a stored test).
    void Refresh();
    // Records the subject's refusal of the confirmation test, with the remark typed.
    void RecordRefusal();
    // Whether `widget` is one of the panel's own (Enter there records the refusal).
    bool Owns(const QObject* widget) const;

    QLabel* notice() const { return notice_; }
    QLineEdit* remark() const { return remark_; }
    QPushButton* refusalButton() const { return refusal_; }

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    // Notes in the audit trail the case the refusal ended.
    void NoteRefusal(const Programme& programme, std::uint32_t caseNumber);

    QervoStation& station_;
    std::string subjectId_;
    QLabel* notice_;
    QLineEdit* remark_;
    QPushButton* refusal_;
    MessageSlot message_;
    int countdownTimer_ = 0;
};
