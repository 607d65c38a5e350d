#include "qervo/shell/station_results.h"

#include <QStringList>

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
Q_LOGGING_CATEGORY(lcExport, "qervo.export", QtInfoMsg)
}  // namespace

namespace {
constexpr int kListColumns = 7;
}  // namespace

StationResults::StationResults(QervoStation& station, QWidget* owner)
    : station_(station), owner_(owner) {
    connect(&export_, &SheetExport::Finished, this,
            [this](const SheetExportResult& result) { ExportFinished(result); });
}

StationResults::~StationResults() {
    // An export under way ends with the station, without its messages.
    disconnect(&export_, nullptr, this, nullptr);
    export_.Cancel();
    delete dialog_.data();
}

ResultDialog* StationResults::dialog() const {
    return dialog_.data();
}

PhotoButton* StationResults::photoButton() const {
    return photoButton_.data();
}

PhotoView* StationResults::photoView() const {
    return photoView_.data();
}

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
    connect(dialog_, &ResultDialog::PrintEnded, this, [this](bool printed) {
        if (printed) {
            station_.NoteEvent(EventKind::Print, "the result list was printed");
        }
    });
    connect(photo, &PhotoButton::clicked, this, [this] { ShowPhotoView(); });
    ConnectStation();
    loaded_ = false;
}

void StationResults::ConnectStation() {
    // New tests of the current file appear at the top of the list.
    connect(&station_.records(), &RecordFile::recordAppended, dialog_,
            &ResultDialog::RecordsAppended);
    // The ID filter checks against the subjects registered now.
    SubjectTable* subjects = &station_.subjects();
    connect(subjects, &SubjectTable::modelReset, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::layoutChanged, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::rowsInserted, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::rowsRemoved, this, [this] { SubjectsChanged(); });
    connect(subjects, &SubjectTable::dataChanged, this, [this] { SubjectsChanged(); });
}

void StationResults::Show() {
    Create();
    if (!loaded_) {
        loaded_ = true;
        dialog_->LoadFile(station_.records().path());
    }
    dialog_->show();
    TakeKeyboard(*dialog_);
}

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
    connect(chooser, &QDialog::finished, this, [this, chooser] {
        if (chooser->selectedIndex() >= 0 && dialog_ != nullptr) {
            const SubjectEntry& chosen = chooser->selectedEntry();
            dialog_->SetChosenId(DecodeSubjectText(chosen.id, sizeof chosen.id));
        }
    });
    chooser->open();
    TakeKeyboard(*chooser);
}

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
    export_.Start(job);
}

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
    if (photoView_ == nullptr) {
        photoView_ = new PhotoView(dialog_);
    }
    const std::string error = ShowPhotoFile(*photoView_, chosenPhoto_.toStdString());
    if (!error.empty()) {
        OpenMessage(dialog_, error);
    }
}
