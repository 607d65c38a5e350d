/*
 * Moves the station's Data and Photo folders into a folder the operator picks, and shows the
 * year's data file. A click on Backup leads through a question and a folder chooser to
 * StartBackup, which checks the target, flushes pending tests, holds new ones and starts a job.
 * While job_ is set, a timer feeds the progress window, replace questions are answered back to the
 * job, and Exit and Escape are blocked. CopyFinished takes all of that down, reloads the tests and
 * reports. A retry enters StartBackup again, so the checks, the flush and the hold are repeated.
 */
#include "breath/subjects/backup_dialog.h"

#include <sys/stat.h>
#include <QFileDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "breath/measure/breath_test_texts.h"
#include "breath/results/breath_result_filter.h"
#include "breath/station/breath_station.h"
#include "common/backup/backup_target.h"
#include "common/controls/image_button.h"
#include "platform/message_box.h"
#include "resources/breath/dialogs/backup_dialog_table.h"

namespace {

Q_LOGGING_CATEGORY(lcBreathBackup, "breath.backup", QtInfoMsg)

constexpr int kBackupBitmap = 187;
constexpr int kExitBitmap = 188;
constexpr int kProgressIntervalMs = 100;

constexpr char kBackupQuestion[] =
    "Backup will move the Data folder and Photo folder\nto the chosen folder as sub folders. "
    "Continue ?";
constexpr char kNotWrittenMessage[] =
    "Some tests are not saved in the data file yet, so the backup is not started.\n"
    "Make room on the disk or fix its permissions, then try again.";

std::string TargetProblemText(TargetProblem problem) {
    // Without a default case, a compiler's switch warning can point out a new enumerator that has
    // no text here.
    switch (problem) {
        case TargetProblem::None:
            return {};
        case TargetProblem::NotOneFolder:
            return "Backup folder must be one folder: name or choose only one.";
        case TargetProblem::FileSystemRoot:
            return "Backup folder must not be the top folder of a drive: name a folder in it.";
        case TargetProblem::InsideWorkingFolder:
            return "Backup folder must be outside of working folder";
        case TargetProblem::HoldsWorkingFolder:
            return "Backup folder must not hold the working folder";
    }
    return {};
}

// The order of the tests matters: a cancelled backup is named as such first, then one that had
// begun deleting. Only the last text ends in a question, and CopyFinished shows it with Yes and No
// under the same conditions, so the two must change together.
std::string FailureText(const BackupResult& result) {
    if (result.error == BackupError::Cancelled) {
        return "Backup is cancelled.\nNothing was deleted from the working folder.";
    }
    if (result.deletionStarted) {
        return "Backup copied every file, but this one could not be deleted:\n" + result.file +
               "\n" + result.cause;
    }
    return "Backup failed on\n" + result.file + "\n" + result.cause +
           "\nNothing was deleted from the working folder. Try again ?";
}

QString DateText(const BreathDate& date) {
    // The year is shown with two digits: 5 March 2024 becomes "24/03/05".
    return QString::asprintf("%02d/%02d/%02d", date.year - 2000, date.month, date.day);
}

}  // namespace

BreathBackupDialog::BreathBackupDialog(QWidget* parent) : QDialog(parent) {
    controls_ = BuildDialog(*this, kBreathBackupDialogTable);
    setAccessibleName(QStringLiteral("Backup"));
    auto* backup = controls_.get<ImageButton>(kBreathBackupBackupButton);
    backup->SetImage(kBackupBitmap, 0.6f, 0.6f, QColor(0, 0, 255), "Backup");
    backup->setAccessibleName(QStringLiteral("Move the data file and photos to another folder"));
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter would then press
    // one of them.
    backup->setAutoDefault(false);
    auto* exit = controls_.get<ImageButton>(kBreathBackupExitButton);
    exit->SetImage(kExitBitmap, 0.6f, 0.6f, QColor(0, 0, 255), "Exit");
    exit->setAccessibleName(QStringLiteral("Close"));
    exit->setAutoDefault(false);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(backup, &QPushButton::clicked, this, &BreathBackupDialog::BackupClicked);
    controls_.widget(kBreathBackupNameText)->setAccessibleName(QStringLiteral("Data file name"));
    controls_.widget(kBreathBackupSizeText)->setAccessibleName(QStringLiteral("Data file size"));
    controls_.widget(kBreathBackupDurationText)
        ->setAccessibleName(QStringLiteral("Data file duration"));
}

BreathBackupDialog::BreathBackupDialog(BreathStation& station, QWidget* parent)
    : BreathBackupDialog(parent) {
    // The delegated constructor has built the controls by now. station_ must be set before
    // ShowDataFile, which uses it without a check.
    station_ = &station;
    ShowDataFile();
}

BreathBackupDialog::~BreathBackupDialog() = default;

void BreathBackupDialog::ShowDataFile() {
    const std::string& path = station_->tests().path();
    const auto slash = path.rfind('/');
    // The text after the last slash is the file's name; a path without a slash is shown whole.
    controls_.get<QLabel>(kBreathBackupNameText)
        ->setText(QString::fromLocal8Bit(path.substr(slash == std::string::npos ? 0 : slash + 1)));
    struct stat info {};
    // The size comes from the disk, not from the record count, and stays blank when the file
    // cannot be examined.
    controls_.get<QLabel>(kBreathBackupSizeText)
        ->setText(stat(path.c_str(), &info) == 0
                      ? QString::number(static_cast<qlonglong>(info.st_size)) + " bytes"
                      : QString());
    const BreathTestArray& tests = station_->tests().records();
    const std::optional<BreathFileDates> dates = BreathFileDatesOf({tests.data(), tests.size()});
    // Without dates the label is emptied, which also removes the text of the file shown before a
    // backup.
    controls_.get<QLabel>(kBreathBackupDurationText)
        ->setText(dates ? DateText(dates->first) + " ~ " + DateText(dates->last) : QString());
}

void BreathBackupDialog::BackupClicked() {
    if (station_ == nullptr || job_ != nullptr) {
        return;
    }
    // The answer comes through a callback, so this method returns while the question is still
    // open.
    OpenMessage(this, kBackupQuestion, MessageButtons::YesNo, [this](MessageAnswer answer) {
        if (answer == MessageAnswer::Yes) {
            ChooseTarget();
        }
    });
}

void BreathBackupDialog::ChooseTarget() {
    auto* chooser = new QFileDialog(this, QStringLiteral("Select a target drive and folder"));
    // A new chooser is made for each choice and deletes itself on closing. If it is cancelled,
    // fileSelected is not emitted and no backup starts.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAccessibleName(QStringLiteral("Choose the backup folder"));
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { StartBackup(folder.toLocal8Bit().toStdString()); });
    chooser->open();
}

void BreathBackupDialog::StartBackup(const std::string& target) {
    // Checked again here because this method is also reached from the retry question and from
    // outside the class, not just through BackupClicked.
    if (station_ == nullptr || job_ != nullptr) {
        return;
    }
    // The target is checked before it is created, so a refused name leaves no new folder behind.
    // Each refusal from here on emits backupFinished(false), so a listener hears of an end even
    // though no job ran.
    if (const TargetProblem problem = CheckBackupTarget(station_->baseFolder(), {target});
        problem != TargetProblem::None) {
        OpenMessage(this, TargetProblemText(problem));
        emit backupFinished(false);
        return;
    }
    if (const TargetCreation creation = CreateTargetFolder(target); !creation.ok) {
        OpenMessage(this, "Backup folder cannot be made:\n" + target + "\n" + creation.cause);
        emit backupFinished(false);
        return;
    }
    // Every test must be in the file before the file moves; later ones wait.
    if (!station_->FlushPendingTests()) {
        OpenMessage(this, kNotWrittenMessage);
        emit backupFinished(false);
        return;
    }
    // Held only after the last early return, because the matching release is ReloadTests in
    // CopyFinished, which runs only once a job has been started.
    station_->HoldTests();
    target_ = target;
    qCInfo(lcBreathBackup, "Backup of Data and Photo into %s started", target.c_str());
    job_ = std::make_unique<BackupJob>(BackupRequest{station_->baseFolder(), target});
    // Both signals are connected before Start, so neither a question nor the end of a quick job
    // can be missed.
    connect(job_.get(), &BackupJob::replaceRequested, this, &BreathBackupDialog::ReplaceRequested);
    connect(job_.get(), &BackupJob::finished, this, &BreathBackupDialog::CopyFinished);
    progress_ = new QProgressDialog(this);
    progress_->setWindowTitle(QStringLiteral("Backup"));
    progress_->setAccessibleName(QStringLiteral("Backup progress"));
    // By default a progress dialog resets and hides itself when its value reaches the maximum.
    // This one has to stay until CopyFinished, as the job may still be at work after the last file
    // is counted.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    // A range of 0 to 0 shows a busy bar until the first timer tick brings real numbers.
    progress_->setRange(0, 0);
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        if (job_ != nullptr) {
            // This only asks the job to stop. The cleanup still waits for its finished signal.
            job_->Cancel();
        }
    });
    progressTimer_ = new QTimer(this);
    connect(progressTimer_, &QTimer::timeout, this, &BreathBackupDialog::ShowProgress);
    progressTimer_->start(kProgressIntervalMs);
    SetBusy(true);
    progress_->show();
    job_->Start();
}

void BreathBackupDialog::ShowProgress() {
    if (job_ == nullptr || progress_ == nullptr) {
        return;
    }
    const BackupProgress progress = job_->progress();
    // At least 1, since a maximum of 0 would turn the bar back into a busy indicator: 0 of 0 files
    // shows an empty bar instead.
    progress_->setRange(0, std::max(progress.filesTotal, 1));
    progress_->setValue(progress.filesDone);
    progress_->setLabelText(
        QString("%1 of %2 files").arg(progress.filesDone).arg(progress.filesTotal));
}

void BreathBackupDialog::ReplaceRequested(const QString& targetFile) {
    // The copy waits on its own thread for the answer; this window does not.
    OpenMessage(
        this,
        targetFile.toLocal8Bit().toStdString() + "\nis already in the backup folder. Replace it ?",
        MessageButtons::YesNo, [this](MessageAnswer answer) {
            // The job may have ended while the question was open, and the answer is then dropped.
            if (job_ != nullptr) {
                job_->AnswerReplace(answer == MessageAnswer::Yes);
            }
        });
}

void BreathBackupDialog::CopyFinished(const BackupResult& result) {
    // The timer is stopped before the objects that ShowProgress reads are let go, and the pointers
    // are cleared because the next backup makes new ones.
    progressTimer_->stop();
    progressTimer_->deleteLater();
    progressTimer_ = nullptr;
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
    // The job is still delivering the signal handled here, so it is deleted later, from the event
    // loop. release() empties job_ at once, which lets reject and a new StartBackup through.
    job_.release()->deleteLater();
    SetBusy(false);
    // This year's file is opened afresh (a new one once the old has moved),
    // and the tests held meanwhile go into it.
    std::vector<std::string> toTell = station_->ReloadTests();
    // Comes after the reload, since the path, the size and the dates may all have changed with it.
    ShowDataFile();
    if (result.ok()) {
        qCInfo(lcBreathBackup, "Backup completed: %d files", result.filesCopied);
        station_->NoteEvent(EventKind::Backup, "Data and Photo moved to " + target_ + ": " +
                                                   std::to_string(result.filesCopied) + " files");
        // The good news goes in front of whatever the reload had to tell, and the messages are
        // then shown one after another.
        toTell.insert(toTell.begin(), "Backup is completed.");
        OpenMessagesInTurn(this, toTell);
        emit backupFinished(true);
        return;
    }
    qCWarning(lcBreathBackup, "Backup failed on %s: %s", result.file.c_str(), result.cause.c_str());
    // A retry is offered only while the working folder is still whole and the operator did not
    // stop the backup himself.
    if (!result.deletionStarted && result.error != BackupError::Cancelled) {
        // The folder is copied into the callback, so the retry does not depend on what target_
        // holds when the answer comes.
        const std::string target = target_;
        OpenMessage(this, FailureText(result), MessageButtons::YesNo,
                    [this, target](MessageAnswer answer) {
                        if (answer == MessageAnswer::Yes) {
                            StartBackup(target);
                        }
                    });
    } else {
        OpenMessage(this, FailureText(result));
    }
    // Emitted while the message may still be open. A retry that is accepted later emits its own
    // result.
    emit backupFinished(false);
}

// Exit has to be disabled too: it is connected straight to accept, which the check in reject does
// not cover.
void BreathBackupDialog::SetBusy(bool busy) {
    for (int id : {kBreathBackupBackupButton, kBreathBackupExitButton}) {
        controls_.widget(id)->setEnabled(!busy);
    }
}

void BreathBackupDialog::reject() {
    // Escape while the copy runs would leave it without its window.
    if (job_ != nullptr) {
        return;
    }
    QDialog::reject();
}
