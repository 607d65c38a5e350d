#pragma once
// The backup dialog (BackupDialog): shows the current data file with the period of
// its records and the photo folder, and on Backup moves Data and Photo into a
// folder the operator picks. The copy runs on
// a thread of its own behind a progress dialog; once it is complete the dialog
// asks the station to end through its normal exit (exitRequested).
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QProgressDialog>
#include <functional>
#include <memory>
#include <string>

#include "common/backup/backup_copy.h"
#include "common/controls/dialog_builder.h"
#include "qervo/backup/target_chooser.h"

class BackupJob;
class QTimer;

struct BackupDialogInputs {
    std::string programFolder;  // the working folder (Data and Photo lie in it), ending with '/'
    std::string dataFilePath;   // the current data file
    int recordCount = 0;        // records of the current data file in memory
    // Where a central results database is configured: sends the tests it
    // lacks, then calls back with how many it still lacks (0: it has them all).
    // Empty without a central database.
    std::function<void(std::function<void(int)>)> sendToCentral = {};
};

class BackupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BackupDialog(BackupDialogInputs inputs, QWidget* parent = nullptr);
    ~BackupDialog() override;

    // For tests and tools: the dialog's parts.
    QWidget* control(int id) const { return controls_.widget(id); }
    QFileDialog* targetPicker() const { return picker_; }
    QProgressDialog* progressDialog() const { return progress_; }
    BackupJob* job() const { return job_.get(); }

  signals:
    // The backup is complete: the station should end through its normal exit.
    void exitRequested();

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void SetUpButtons();
    void ShowDataFile();
    void CheckRecordsOnOpening();
    void BackupClicked();
    void AskBackup(int notInCentral);
    // The folder chooser, once the operator said Yes to the backup.
    void ChooseTarget();
    void TargetPicked(int result);
    void StartCopy(const std::string& target);
    void ShowProgress();
    void ReplaceRequested(const QString& targetFile);
    void CopyFinished(const BackupResult& result);
    // After the message of a completed backup (or one that deleted part of
    // the working folders): the station ends and the dialog closes.
    void EndStation();
    void SetBusy(bool busy);

    BackupDialogInputs inputs_;
    DialogControls controls_;
    bool opened_ = false;
    QPointer<BackupTargetChooser> picker_;
    QPointer<QProgressDialog> progress_;
    QTimer* progressTimer_ = nullptr;
    std::unique_ptr<BackupJob> job_;
    bool sendingToCentral_ = false;
};
