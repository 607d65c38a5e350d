#pragma once
// The Breath backup dialog (dialog 178): the year's data file (name, size,
// the dates of its first and last tests) and Backup, which moves the Data and
// Photo folders into a folder the operator chooses, with the verified copy of
// the shared backup engine (nothing deleted before every file was copied,
// flushed and compared; leftovers of a killed backup swept). A failure before
// the deletion leaves everything in place and offers to try again. Tests that
// end meanwhile are held, then stored in the fresh data file.
// Modal: shown with open().
#include <QDialog>
#include <memory>
#include <string>

#include "common/backup/backup_job.h"
#include "common/controls/dialog_builder.h"

class BreathStation;
class QProgressDialog;
class QTimer;

class BreathBackupDialog : public QDialog {
    Q_OBJECT
  public:
    // Without a station only Exit acts.
    explicit BreathBackupDialog(QWidget* parent = nullptr);
    explicit BreathBackupDialog(BreathStation& station, QWidget* parent = nullptr);
    ~BreathBackupDialog() override;

    QWidget* control(int id) const { return controls_.widget(id); }
    // What choosing `target` after Backup and its question does.
    void StartBackup(const std::string& target);
    bool backupRunning() const { return job_ != nullptr; }

  signals:
    // The backup ended: ok, or the failure the operator was told of.
    void backupFinished(bool ok);

  public slots:
    void reject() override;

  private:
    void ShowDataFile();
    void BackupClicked();
    void ChooseTarget();
    void ReplaceRequested(const QString& targetFile);
    void CopyFinished(const BackupResult& result);
    void ShowProgress();
    void SetBusy(bool busy);

    BreathStation* station_ = nullptr;
    DialogControls controls_;
    std::unique_ptr<BackupJob> job_;
    std::string target_;
    QProgressDialog* progress_ = nullptr;
    QTimer* progressTimer_ = nullptr;
};
