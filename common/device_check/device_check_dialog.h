#pragma once
// "Device check": the technician's PIN, the reference's value, lot and
// expiry, then a test run on the analyzer as a check, passed when inside the
// programme's tolerance. Modeless; nothing waits in a nested loop: the PIN is
// checked on a thread of its own, the analyzer's frames arrive through the
// station. The dialog deletes itself when closed.
#include <QDialog>
#include <optional>
#include <string>

#include "common/programme/programme.h"
#include "platform/message_box.h"

class QervoStation;
struct CycleOutcome;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class DeviceCheckDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Step { Entry, CheckingPin, WaitingForReady, Running, Done };

    // `station` has its testing programme on and is linked to the analyzer.
    DeviceCheckDialog(QervoStation& station, QWidget* parent = nullptr);
    ~DeviceCheckDialog() override;

    Step step() const { return step_; }
    // What the dialog says now (also its state label's text).
    QString stateText() const;
    // The last check's outcome, once one was recorded.
    const std::optional<CheckOutcome>& outcome() const { return outcome_; }

    QLineEdit* pinEdit() const { return pin_; }
    QLineEdit* referenceEdit() const { return reference_; }
    QLineEdit* lotEdit() const { return lot_; }
    QDateEdit* expiryEdit() const { return expiry_; }
    QPushButton* runButton() const { return run_; }

  signals:
    // A check was recorded (passed or failed): the device's status changed.
    void checkRecorded();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Run();
    void PinChecked(bool matches);
    void StartOnAnalyzer();
    void CycleStepped(const CycleOutcome& outcome);
    void Finish(const std::string& text);
    void LetGoOfAnalyzer();
    void SetStep(Step step, const QString& text);

    QervoStation& station_;
    CheckRun checkRun_{};
    Step step_ = Step::Entry;
    std::optional<CheckOutcome> outcome_;
    QLineEdit* pin_;
    QLineEdit* reference_;
    QLineEdit* lot_;
    QDateEdit* expiry_;
    QPushButton* run_;
    QPushButton* close_;
    QLabel* state_;
};
