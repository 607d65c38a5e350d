/*
 * Runs the operator's backup from the button press to the station's exit. Where a central database
 * is configured, a press of Backup first sends it the tests it lacks; then come the question, the
 * folder chooser, the check and creation of the chosen folder, and the BackupJob. Each stage
 * starts the next through a callback or a signal. While the job runs, a timer polls it for the
 * progress dialog, and CopyFinished takes both down before it reports the outcome. job_, picker_
 * and sendingToCentral_ tell which stage is active and keep a second backup from starting.
 */
#include "qervo/backup/backup_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "common/backup/backup_job.h"
#include "common/backup/backup_target.h"
#include "common/controls/image_button.h"
#include "platform/message_box.h"
#include "platform/window_placement.h"
#include "qervo/backup/backup_messages.h"
#include "qervo/backup/data_file_period.h"
#include "qervo/backup/last_backup_target.h"
#include "qervo/backup/target_chooser.h"
#include "resources/qervo/dialogs/backup_dialog_table.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcBackup, "qervo.backup", QtInfoMsg)
}  // namespace

namespace {

constexpr int kBackupBitmap = 157;
constexpr int kOkBitmap = 138;
constexpr int kProgressSteps = 1000;
constexpr int kProgressIntervalMs = 100;

// Paths are kept as bytes in the local 8-bit encoding; TargetPicked converts the other way with
// toLocal8Bit, so both ends must keep the same encoding.
QString Text(const std::string& text) {
    return QString::fromLocal8Bit(text.c_str());
}

// Adds the separator only where it is missing: "/a/b" and "/a/b/" both give "/a/b/Photo". An empty
// program folder gives the bare name, not a path from the root.
std::string FolderIn(const std::string& programFolder, const char* name) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder + name;
}

// A long path shows its beginning, as an edit field does before it is clicked.
void ShowPath(QLineEdit* edit, const std::string& path) {
    edit->setText(Text(path));
    edit->setCursorPosition(0);
}

// Decimal megabytes with one digit after the point: 2500000 bytes give "2.5".
QString Megabytes(std::uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
}

QString ProgressText(const BackupProgress& progress) {
    switch (progress.phase) {
        case BackupPhase::Scanning:
            return QStringLiteral("Looking at the working folder...");
        case BackupPhase::Copying:
            return QStringLiteral("Copying and checking: %1 of %2 files, %3 of %4 MB")
                .arg(progress.filesDone)
                .arg(progress.filesTotal)
                .arg(Megabytes(progress.bytesDone), Megabytes(progress.bytesTotal));
        case BackupPhase::Deleting:
        case BackupPhase::Done:
            return QStringLiteral(
                       "Every file is copied and checked. Emptying the working "
                       "folders: %1 of %2 files")
                .arg(progress.filesDone)
                .arg(progress.filesTotal);
    }
    return {};
}

// Position on the bar, from 0 to kProgressSteps. Copying weighs bytes and files together, while
// deletion has a scale of its own that counts files alone: 3 of 8 files deleted give 1000 * 3 / 8
// = 375.
int ProgressValue(const BackupProgress& progress) {
    if (progress.phase == BackupPhase::Deleting || progress.phase == BackupPhase::Done) {
        // Without files there is nothing left to delete, so the bar is full; the test also avoids
        // a division by zero.
        return progress.filesTotal == 0 ? kProgressSteps
                                        : kProgressSteps * progress.filesDone / progress.filesTotal;
    }
    // Bytes weigh most; every file counts a little, so many empty files move the bar too.
    const double bytes =
        progress.bytesTotal == 0 ? 1.0 : double(progress.bytesDone) / double(progress.bytesTotal);
    const double files =
        progress.filesTotal == 0 ? 1.0 : double(progress.filesDone) / double(progress.filesTotal);
    // With half of the bytes copied but no file finished yet, this gives 1000 * (0.8 * 0.5 + 0) =
    // 400.
    return static_cast<int>(kProgressSteps * (0.8 * bytes + 0.2 * files));
}

// Where the folder chooser opens, and the name it offers: the folder the last
// backup went to while it is there (a retry takes it with Choose), else
// "QERVO" in the home folder.
void OfferTarget(QFileDialog& chooser) {
    const QString last = LastBackupTarget();
    const QFileInfo lastFolder(last);
    if (!last.isEmpty() && lastFolder.isDir()) {
        // The chooser opens in the parent with the folder itself selected: for /mnt/disk/QERVO it
        // shows /mnt/disk and offers QERVO.
        chooser.setDirectory(lastFolder.absolutePath());
        chooser.selectFile(lastFolder.fileName());
        return;
    }
    chooser.setDirectory(QDir::homePath());
    chooser.selectFile(QString::fromLatin1(kTargetInitialName));
}

}  // namespace

BackupDialog::BackupDialog(BackupDialogInputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
    // The controls must exist before anything below looks them up by id.
    controls_ = BuildDialog(*this, kBackupDialogTable);
    setAccessibleName(QStringLiteral("Backup of data and photos"));
    SetUpButtons();
    for (int id : {kBackupDataFileEdit, kBackupPhotoFolderEdit}) {
        if (auto* edit = controls_.get<QLineEdit>(id)) {
            edit->setReadOnly(true);
        }
    }
    if (auto* edit = controls_.get<QLineEdit>(kBackupDataFileEdit)) {
        edit->setAccessibleName(QStringLiteral("Current data file"));
    }
    if (auto* label = controls_.get<QLabel>(kBackupPeriodLabel)) {
        label->setAccessibleName(
            QStringLiteral("Dates of the first and last tests in the data file"));
    }
    if (auto* edit = controls_.get<QLineEdit>(kBackupPhotoFolderEdit)) {
        edit->setAccessibleName(QStringLiteral("Photo folder"));
    }
    // With no records the fields stay empty; CheckRecordsOnOpening then tells the operator and
    // closes the dialog.
    if (inputs_.recordCount > 0) {
        ShowDataFile();
    }
}

// Defined here because the header only forward-declares BackupJob, and unique_ptr needs the
// complete type to destroy it.
BackupDialog::~BackupDialog() = default;

void BackupDialog::SetUpButtons() {
    if (auto* backup = controls_.get<ImageButton>(kBackupButton)) {
        backup->SetImage(kBackupBitmap, 1.0f, 0.0f, QColor(0, 0, 0));
        backup->setAccessibleName(QStringLiteral("Backup: move data and photos to another folder"));
        connect(backup, &QPushButton::clicked, this, &BackupDialog::BackupClicked);
    }
    if (auto* ok = controls_.get<ImageButton>(kBackupOkButton)) {
        ok->SetImage(kOkBitmap, 1.0f, 0.0f, QColor(0, 0, 0));
        ok->setAccessibleName(QStringLiteral("Close the backup dialog"));
        connect(ok, &QPushButton::clicked, this, &BackupDialog::accept);
    }
}

void BackupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again; the flag limits the record check to
    // the first one.
    if (!opened_) {
        opened_ = true;
        // Checked once the dialog is up, so that the message shows over it.
        QMetaObject::invokeMethod(this, &BackupDialog::CheckRecordsOnOpening, Qt::QueuedConnection);
    }
}

void BackupDialog::CheckRecordsOnOpening() {
    if (inputs_.recordCount <= 0) {
        // The dialog closes once the message is answered.
        OpenMessage(this, kEmptyDataFileMessage, MessageButtons::Ok,
                    [this](MessageAnswer) { QDialog::reject(); });
    }
}

// Fills the fields from the file on disk, not from the records in memory. A file that opens but
// holds no readable records still shows its path and the photo folder; only the period is left
// out.
void BackupDialog::ShowDataFile() {
    const DataFilePeriod period = ReadDataFilePeriod(inputs_.dataFilePath);
    if (!period.opened) {
        // Shown once the dialog is up; the fields stay empty.
        QTimer::singleShot(0, this, [this] { OpenMessage(this, kFileOpenFailMessage); });
        return;
    }
    ShowPath(controls_.get<QLineEdit>(kBackupDataFileEdit), inputs_.dataFilePath);
    if (period.hasRecords) {
        controls_.get<QLabel>(kBackupPeriodLabel)
            ->setText(Text(FormatPeriod(period.first, period.last)));
    }
    ShowPath(controls_.get<QLineEdit>(kBackupPhotoFolderEdit),
             FolderIn(inputs_.programFolder, "Photo"));
}

// Entry to the backup. A click is dropped while a job runs, the chooser is open or results are
// still being sent.
void BackupDialog::BackupClicked() {
    if (job_ != nullptr || picker_ != nullptr || sendingToCentral_) {
        return;
    }
    if (!inputs_.sendToCentral) {
        AskBackup(0);
        return;
    }
    // The data file is about to move away: what the central database lacks goes first.
    sendingToCentral_ = true;
    SetBusy(true);
    // The answer may come after the dialog has been closed and destroyed, so the callback holds a
    // QPointer, which is then null, rather than a bare this. The flag and the buttons are restored
    // before the question, so that answering No leaves the dialog ready for another try.
    inputs_.sendToCentral([dialog = QPointer<BackupDialog>(this)](int notInCentral) {
        if (dialog != nullptr) {
            dialog->sendingToCentral_ = false;
            dialog->SetBusy(false);
            dialog->AskBackup(notInCentral);
        }
    });
}

void BackupDialog::AskBackup(int notInCentral) {
    // Window-modal over the dialog: the backup waits for the answer, nothing else does.
    OpenMessage(this, BackupQuestion(notInCentral), MessageButtons::YesNo,
                [this](MessageAnswer answer) {
                    if (answer == MessageAnswer::Yes) {
                        ChooseTarget();
                    }
                });
}

void BackupDialog::ChooseTarget() {
    // A folder chooser: an existing folder (the last backup's, to run it again)
    // is chosen, never opened in place of being chosen; a new one is typed.
    picker_ = new BackupTargetChooser(this, QString::fromLatin1(kTargetPickerTitle));
    // The chooser deletes itself once closed; picker_ is a QPointer, so it cannot be left
    // dangling.
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->setWindowModality(Qt::WindowModal);
    OfferTarget(*picker_);
    picker_->setAccessibleName(QStringLiteral("Choose the backup folder"));
    connect(picker_, &QDialog::finished, this, &BackupDialog::TargetPicked);
    // open() returns at once; the choice arrives in TargetPicked through the finished signal.
    picker_->open();
    TakeKeyboard(*picker_);
}

// Turns the choice into a running copy. A refused folder, or one that cannot be made, ends this
// attempt with a message, and the operator has to press Backup again.
void BackupDialog::TargetPicked(int result) {
    if (picker_ == nullptr) {
        return;
    }
    // The names are read while the chooser still exists, and before picker_ is cleared.
    const QStringList files = picker_->namedFolders();
    picker_ = nullptr;  // it deletes itself on close
    if (result != QDialog::Accepted) {
        return;
    }
    std::vector<std::string> chosen;
    for (const QString& file : files) {
        chosen.push_back(file.toLocal8Bit().toStdString());
    }
    // The check comes before the folder is made, so a refused target leaves no new folder on the
    // disk. It also has to precede front() below, which needs a list that is not empty.
    if (const TargetProblem problem = CheckBackupTarget(inputs_.programFolder, chosen);
        problem != TargetProblem::None) {
        qCInfo(lcBackup, "Backup target refused: %s", TargetProblemMessage(problem).c_str());
        OpenMessage(this, TargetProblemMessage(problem));
        return;
    }
    const std::string& target = chosen.front();
    const TargetCreation creation = CreateTargetFolder(target);
    if (!creation.ok) {
        OpenMessage(this, TargetCreationFailedMessage(target, creation.cause));
        return;
    }
    StartCopy(target);
}

void BackupDialog::StartCopy(const std::string& target) {
    // Remembered before the copy: a retry after a failure or a kill starts there.
    RememberBackupTarget(Text(target));
    qCInfo(lcBackup, "Backup of Data and Photo into %s started", target.c_str());
    job_ = std::make_unique<BackupJob>(BackupRequest{inputs_.programFolder, target});
    // Both signals are connected before Start(), so that a job that ends or asks at once is still
    // heard.
    connect(job_.get(), &BackupJob::replaceRequested, this, &BackupDialog::ReplaceRequested);
    connect(job_.get(), &BackupJob::finished, this, &BackupDialog::CopyFinished);

    progress_ = new QProgressDialog(this);
    progress_->setWindowTitle(QStringLiteral("Backup"));
    progress_->setAccessibleName(QStringLiteral("Backup progress"));
    progress_->setWindowModality(Qt::WindowModal);
    // By default a progress dialog resets and hides itself at its maximum. The bar can reach 1000
    // at the end of copying while the deletion is still to come, so CopyFinished alone takes the
    // dialog away.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Without this the dialog would wait to see whether the work takes long before it appears.
    progress_->setMinimumDuration(0);
    progress_->setRange(0, kProgressSteps);
    progress_->setMinimumWidth(480);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), progress_);
    cancel->setAccessibleName(QStringLiteral("Cancel the backup before anything is deleted"));
    // The progress dialog takes ownership of the button.
    progress_->setCancelButton(cancel);
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        if (job_ != nullptr) {
            job_->Cancel();
        }
    });
    progressTimer_ = new QTimer(this);
    connect(progressTimer_, &QTimer::timeout, this, &BackupDialog::ShowProgress);
    progressTimer_->start(kProgressIntervalMs);
    SetBusy(true);
    // Fills in the text and the bar before the dialog is shown, rather than at the first timer
    // tick 100 ms later.
    ShowProgress();
    progress_->show();
    TakeKeyboard(*progress_);
    job_->Start();
}

void BackupDialog::ShowProgress() {
    if (job_ == nullptr || progress_ == nullptr) {
        return;
    }
    // One copy serves the text, the bar and the phase test, so the three agree even if the job
    // moves on meanwhile.
    const BackupProgress progress = job_->progress();
    progress_->setLabelText(ProgressText(progress));
    progress_->setValue(ProgressValue(progress));
    if (progress.phase == BackupPhase::Deleting || progress.phase == BackupPhase::Done) {
        // Past this point a cancel would leave the working folders half emptied.
        if (auto* cancel = progress_->findChild<QPushButton*>()) {
            cancel->setEnabled(false);
        }
    }
}

// Passes the job's question to the operator and the answer back. The job may have ended before the
// operator answers, hence the test of job_ in the callback.
void BackupDialog::ReplaceRequested(const QString& targetFile) {
    // The copy waits on its own thread for the answer; this window does not.
    OpenMessage(this, ReplaceQuestion(targetFile.toLocal8Bit().toStdString()),
                MessageButtons::YesNo, [this](MessageAnswer answer) {
                    if (job_ != nullptr) {
                        job_->AnswerReplace(answer == MessageAnswer::Yes);
                    }
                });
}

// Clears up after the job, whatever its outcome, and then reports. The timer goes first, so that
// no further tick polls a job that is gone.
void BackupDialog::CopyFinished(const BackupResult& result) {
    if (progressTimer_ != nullptr) {
        progressTimer_->stop();
        progressTimer_->deleteLater();
        progressTimer_ = nullptr;
    }
    if (progress_ != nullptr) {
        // deleteLater() acts only when control is back in the event loop; hiding now keeps the
        // progress dialog from covering the message.
        progress_->hide();
        progress_->deleteLater();
    }
    // This slot handles the job's own signal, so the job must not be destroyed here and now.
    // release() empties job_ at once, which lets the dialog close and a new backup start, and the
    // event loop deletes the object later.
    job_.release()->deleteLater();
    SetBusy(false);
    if (!result.ok()) {
        qCWarning(lcBackup).noquote() << "Backup failed:" << BackupFailedMessage(result).c_str();
        // With the working folders untouched the dialog stays open, and the operator can try again
        // with the remembered target.
        if (!result.deletionStarted) {
            OpenMessage(this, BackupFailedMessage(result));
            return;
        }
        // Part of the working folders is gone: the station must start afresh.
        OpenMessage(this, BackupFailedMessage(result), MessageButtons::Ok,
                    [this](MessageAnswer) { EndStation(); });
        return;
    }
    qCInfo(lcBackup, "Backup completed; the station ends to start afresh");
    OpenMessage(this, kBackupCompletedMessage, MessageButtons::Ok,
                [this](MessageAnswer) { EndStation(); });
}

// Reached after a completed backup and after one that failed during deletion. The signal goes out
// first, while the dialog is still open.
void BackupDialog::EndStation() {
    emit exitRequested();
    QDialog::accept();
}

// Plain on and off, without counting: each SetBusy(true) needs its SetBusy(false) on the way out,
// or the operator can press neither button.
void BackupDialog::SetBusy(bool busy) {
    for (int id : {kBackupButton, kBackupOkButton}) {
        if (QWidget* button = controls_.widget(id)) {
            button->setEnabled(!busy);
        }
    }
}

void BackupDialog::reject() {
    // Escape or the window's close button while the copy runs would leave it
    // without its window; the progress dialog's Cancel stops it instead.
    if (job_ != nullptr) {
        return;
    }
    // Reached while results are being sent too: closing then is allowed, and the callback in
    // BackupClicked finds its pointer null once the dialog is destroyed.
    QDialog::reject();
}
