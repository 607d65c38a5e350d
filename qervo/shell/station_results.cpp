/*
 * Runs the result dialog's work for the station. Create builds the dialog and connects its signals
 * to the handlers here, and Show loads the data file the first time. Changes to the records and
 * subjects are passed on to the dialog while it exists. Slow work does not hold up the window: the
 * case form is written on a worker thread from copied data, and the spreadsheet export runs from a
 * copy of the list and reports back through its Finished signal.
 */
#include "qervo/shell/station_results.h"

#include <QAction>
#include <QStringList>
#include <QThread>

#include <sys/stat.h>

#include "common/case_form/case_form.h"
#include "qervo/camera/photo_paths.h"

#include "platform/message_box.h"
#include "platform/window_placement.h"
#include "qervo/camera/photo_view.h"
#include "qervo/results/result_dialog.h"
#include "qervo/results/sheet_export_progress.h"
#include "qervo/settings/program_folder.h"
#include "qervo/station/station_context.h"
#include "qervo/subjects/selection_dialog.h"
#include "qervo/subjects/subject_text.h"

#include <QLoggingCategory>

namespace {
// Information messages are on by default, so the start and end of an export are logged without
// extra rules.
Q_LOGGING_CATEGORY(lcExport, "qervo.export", QtInfoMsg)
}  // namespace

namespace {
// The number of cells taken from each list row for the export. It has to agree with the columns
// ResultDialog::CellText answers for.
constexpr int kListColumns = 7;
}  // namespace

// The export lives as long as this object, so it is connected once here and not for each dialog in
// Create.
StationResults::StationResults(QervoStation& station, QWidget* owner)
    : station_(station), owner_(owner) {
    connect(&export_, &SheetExport::Finished, this,
            [this](const SheetExportResult& result) { ExportFinished(result); });
}

StationResults::~StationResults() {
    // An export under way ends with the station, without its messages.
    disconnect(&export_, nullptr, this, nullptr);
    // Cancelled after the disconnect, so that a Finished signal from the cancel cannot reach
    // ExportFinished while this object is being taken down.
    export_.Cancel();
    // The pointer is null when the owner has already deleted the dialog, and deleting null does
    // nothing.
    delete dialog_.data();
}

ResultDialog* StationResults::dialog() const {
    return dialog_.data();
}

PhotoButton* StationResults::photoButton() const {
    return photoButton_.data();
}

// Null until ShowPhotoView has opened the window for the first time.
PhotoView* StationResults::photoView() const {
    return photoView_.data();
}

// Does nothing while a dialog exists. If the former one was deleted, its pointer is null again, so
// a new one is built and loaded_ is reset for Show to load it.
void StationResults::Create() {
    if (dialog_ != nullptr) {
        return;
    }
    const RecordFile& records = station_.records();
    dialog_ = new ResultDialog(&records.records(), records.path(), station_.subjects().entries(),
                               LoadResultFile, SaveResultFile, owner_);
    auto* photo = new PhotoButton(station_.folder(), dialog_);
    dialog_->SetPhotoButton(photo);
    photoButton_ = photo;
    photo->setToolTip(QStringLiteral("Click to see the photo at its own size"));

    connect(dialog_, &ResultDialog::SelectIdRequested, this, [this] { ChooseId(); });
    connect(dialog_, &ResultDialog::ExcelRequested, this, [this] { ExportToSheet(); });
    connect(dialog_, &ResultDialog::PhotoRequested, this, &StationResults::PhotoChosen);
    // The signal also comes for a print that did not happen; that one leaves no event.
    connect(dialog_, &ResultDialog::PrintEnded, this, [this](bool printed) {
        if (printed) {
            station_.NoteEvent(EventKind::Print, "the result list was printed");
        }
    });
    connect(photo, &PhotoButton::clicked, this, [this] { ShowPhotoView(); });
    // Needs dialog_ set, since the dialog itself receives the appended records.
    ConnectStation();
    AddCaseFormAction();
    loaded_ = false;
}

void StationResults::AddCaseFormAction() {
    if (station_.programme() == nullptr) {
        return;  // no programme, no cases
    }
    auto* action = new QAction(QStringLiteral("Case form"), dialog_);
    action->setObjectName("caseFormAction");
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setStatusTip(
        QStringLiteral("The PDF test form of the chosen test's case (Ctrl+Shift+P)"));
    connect(action, &QAction::triggered, this, [this] { WriteCaseForm(); });
    // Adding the action to the dialog makes its shortcut work without a menu or button.
    dialog_->addAction(action);
}

namespace {

// What a form is made of, copied: the case may grow while the form is written.
struct CaseFormJob {
    ProgrammeCase theCase;
    std::optional<CaseLogEntry> lastCheck;
    std::string subjectName;
    std::string screeningPhoto;
    std::string confirmationPhoto;
    std::string path;
};

// Finds the photo of a case's other test from the one record at hand: a copy keeps its fields and
// takes the other test's time. With the confirmation at 1600 chosen and the screening at 1000, the
// copy carries 1000.
std::string PhotoOfTest(const ProgramFolder& folder, const TestRecord& chosen, std::time_t time) {
    TestRecord test = chosen;
    test.testTime = time;
    return PhotoPathOf(folder, test);
}

}  // namespace

// Finds the case of the chosen test, copies what the form needs into a job, and has a worker
// thread write the PDF. The method returns before the file is written; the message about success
// or failure follows when the thread finishes.
void StationResults::WriteCaseForm() {
    const Programme* programme = station_.programme();
    const std::optional<TestRecord> record =
        dialog_ != nullptr ? dialog_->ChosenRecord() : std::nullopt;
    if (programme == nullptr || !record) {
        OpenMessage(dialog_, "Choose a test of a confirmation case in the list first.");
        return;
    }
    const std::string id = DecodeSubjectText(record->id, sizeof record->id).toStdString();
    const ProgrammeCase* found = nullptr;
    for (const ProgrammeCase& one : programme->cases()) {
        // Either test of a case leads to it: for a screening at 1000 and a confirmation at 1600,
        // both times match. The ID must match too, because another subject's test may have the
        // same time. If several cases match, the last one is taken.
        if (one.subjectId == id &&
            (one.screening.time == record->testTime ||
             (one.confirmation && one.confirmation->time == record->testTime))) {
            found = &one;
        }
    }
    if (found == nullptr) {
        OpenMessage(dialog_, "The chosen test belongs to no confirmation case.");
        return;
    }
    // Shared by the worker and the finished handler, so it lives until both have let go of it.
    auto job = std::make_shared<CaseFormJob>();
    job->theCase = *found;
    // With no earlier check of this device, lastCheck stays empty and the form gets a null pointer
    // for it.
    if (const CaseLogEntry* check =
            programme->LastCheckBefore(found->device, found->screening.time)) {
        job->lastCheck = *check;
    }
    job->subjectName = DecodeSubjectText(record->name, sizeof record->name).toStdString();
    job->screeningPhoto = PhotoOfTest(station_.folder(), *record, found->screening.time);
    if (found->confirmation) {
        job->confirmationPhoto = PhotoOfTest(station_.folder(), *record, found->confirmation->time);
    }
    ::mkdir(station_.folder().Under("Forms").c_str(), 0755);
    job->path = station_.folder().Under("Forms/") + CaseFormName(found->number);
    // Pictures and the page are drawn beside the window's thread.
    auto written = std::make_shared<IoOutcome>();
    QThread* worker = QThread::create([job, written] {
        // The input points into the job, which the lambda's own shared pointer keeps alive during
        // the write.
        const CaseFormInput input{"QERVO station",     job->subjectName,
                                  &job->theCase,       job->lastCheck ? &*job->lastCheck : nullptr,
                                  job->screeningPhoto, job->confirmationPhoto};
        *written = ::WriteCaseForm(job->path, input);
    });
    // Turns null if the dialog is deleted while the form is written, where a plain pointer would
    // dangle.
    QPointer<ResultDialog> dialog = dialog_;
    // With this object as context the handler runs on its thread, after the worker has ended, so
    // the outcome is read without a lock. It is dropped if this object goes first.
    connect(worker, &QThread::finished, this, [dialog, job, written] {
        OpenMessage(dialog, written->ok()
                                ? "The test form of case " + std::to_string(job->theCase.number) +
                                      " is written to " + job->path + "."
                                : "The test form could not be written to " + job->path + ": " +
                                      written->cause());
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void StationResults::ConnectStation() {
    // New tests of the current file appear at the top of the list.
    connect(&station_.records(), &RecordFile::recordAppended, dialog_,
            &ResultDialog::RecordsAppended);
    // The ID filter checks against the subjects registered now.
    SubjectTable* subjects = &station_.subjects();
    // Each kind of change hands over the whole list again, so the rows a signal names are not
    // needed.
    connect(subjects, &SubjectTable::modelReset, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::layoutChanged, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::rowsInserted, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::rowsRemoved, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::dataChanged, this, [this] { SubjectsChanged(); });
}

void StationResults::Show() {
    Create();
    // Only the first show loads the current file; later ones leave the list as it stands.
    if (!loaded_) {
        loaded_ = true;
        dialog_->LoadFile(station_.records().path());
    }
    dialog_->show();
    TakeKeyboard(*dialog_);
}

// Without a dialog there is nothing to do, since Create reads the records and path in force at
// that time.
void StationResults::CurrentFileChanged() {
    if (dialog_ != nullptr) {
        dialog_->CurrentFileChanged(&station_.records().records(), station_.records().path());
    }
}

void StationResults::SubjectsChanged() {
    if (dialog_ != nullptr) {
        dialog_->SetSubjects(station_.subjects().entries());
    }
}

void StationResults::ChooseId() {
    auto* chooser = new SelectionDialog(station_.subjects(), dialog_);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The chooser is opened without waiting, so the choice is taken when it finishes. A negative
    // index means no choice and leaves the ID filter as it was.
    connect(chooser, &QDialog::finished, this, [this, chooser] {
        if (chooser->selectedIndex() >= 0 && dialog_ != nullptr) {
            const SubjectEntry& chosen = chooser->selectedEntry();
            dialog_->SetChosenId(DecodeSubjectText(chosen.id, sizeof chosen.id));
        }
    });
    chooser->open();
    TakeKeyboard(*chooser);
}

// One export runs at a time; a request during another is ignored. The cells are copied as the list
// shows them, so later changes to the list do not reach the export. A list of 200 rows gives 200
// lists of 7 texts, 1400 cells.
void StationResults::ExportToSheet() {
    if (export_.IsRunning() || dialog_ == nullptr) {
        return;
    }
    SheetExportJob job;
    const int rows = dialog_->rowCount();
    job.rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        cells.reserve(kListColumns);
        for (int column = 0; column < kListColumns; ++column) {
            cells.append(dialog_->CellText(row, column));
        }
        job.rows.append(std::move(cells));
    }
    job.loadedPath = QString::fromStdString(dialog_->loadedPath());
    job.resourcesFolder = QString::fromStdString(station_.folder().resources());
    job.bridgeProgram = SheetExportBridgeProgram();
    // The progress window follows the export and closes itself at its end.
    new SheetExportProgress(&export_, dialog_);
    qCInfo(lcExport, "Spreadsheet export of %d rows started", rows);
    // Started after the progress window exists, so that the window can follow it from the
    // beginning.
    export_.Start(job);
}

// Also runs for a cancelled export, whose counts then tell how far it came. Messages go to the log
// as well as to the operator.
void StationResults::ExportFinished(const SheetExportResult& result) {
    qCInfo(lcExport, "Spreadsheet export ended: %d cells sent, %d accepted%s", result.cellsSent,
           result.cellsAccepted, result.cancelled ? ", cancelled" : "");
    station_.NoteEvent(EventKind::Export,
                       "spreadsheet export: " + std::to_string(result.cellsSent) + " cells sent, " +
                           std::to_string(result.cellsAccepted) + " accepted" +
                           (result.cancelled ? ", cancelled" : ""));
    for (const QString& message : result.messages) {
        qCWarning(lcExport).noquote() << message;
    }
    std::vector<std::string> texts;
    for (const QString& message : result.messages) {
        texts.push_back(message.toStdString());
    }
    OpenMessagesInTurn(dialog_, std::move(texts));
}

void StationResults::PhotoChosen(const QString& path) {
    chosenPhoto_ = path;
    if (photoButton_ != nullptr) {
        photoButton_->SetPhotoPath(path.toStdString());
    }
}

void StationResults::ShowPhotoView() {
    if (chosenPhoto_.isEmpty() || dialog_ == nullptr) {
        return;  // no test chosen yet
    }
    // The window is made at the first click and used again for later photos; if it has been
    // deleted, the next click makes a new one.
    if (photoView_ == nullptr) {
        photoView_ = new PhotoView(dialog_);
    }
    const std::string error = ShowPhotoFile(*photoView_, chosenPhoto_.toStdString());
    if (!error.empty()) {
        OpenMessage(dialog_, error);
    }
}
