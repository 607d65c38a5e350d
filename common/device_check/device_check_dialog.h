#pragma once
// "Device check": the technician's PIN, the reference's value, lot and
// expiry, then a test run on the analyzer as a check, passed when inside the
// programme's tolerance. Modeless; nothing waits in a nested loop: the PIN is
// checked on a thread of its own, the run's steps arrive through the
// station's check runner, which the dialog owns. The dialog deletes itself
// when closed.
#include <QDialog>
#include <optional>
#include <string>

#include "common/device_check/check_runner.h"
#include "common/programme/programme.h"

// The "Device check" command's id, the same at either station.
inline constexpr int kDeviceCheckCommand = 32790;

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class DeviceCheckDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Step { Entry, CheckingPin, WaitingForReady, Running, Done };

    // `runner`'s station has its testing programme on; the dialog takes it.
    DeviceCheckDialog(CheckRunner* runner, QWidget* parent = nullptr);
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
    void Progressed(const QString& text);
    void Ended(std::optional<double> value, const QString& failure);
    void Finish(const std::string& text);
    void SetStep(Step step, const QString& text);

    CheckRunner& runner_;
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
