/*
 * Opens the station's dialogs when the view's signals ask for them. Registration, backup and
 * selection are shown with open(), which returns at once, so anything that depends on the user's
 * answer has to run from a signal. These three delete themselves on closing and are created afresh
 * each time. The result dialog differs: the view gets a factory and creates it itself.
 */
#include "breath/shell/station_dialogs.h"

#include "breath/card/card_key.h"
#include "breath/card/card_service.h"
#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_view.h"
#include "breath/station/breath_station.h"
#include "breath/subjects/backup_dialog.h"
#include "breath/subjects/registration_dialog.h"
#include "breath/subjects/result_dialog.h"
#include "breath/subjects/selection_dialog.h"
#include "platform/window_placement.h"

// The view becomes the QObject parent and so deletes this object.
BreathStationDialogs::BreathStationDialogs(BreathView& view, BreathStation& station)
    : QObject(&view), view_(view), station_(station) {
    connect(&view, &BreathView::registrationRequested, this,
            &BreathStationDialogs::OpenRegistration);
    connect(&view, &BreathView::backupRequested, this, &BreathStationDialogs::OpenBackup);
    view.SetResultDialogFactory(
        [&station](QWidget* parent) { return new BreathResultDialog(station, parent); });
    connect(&view, &BreathView::selectSubjectRequested, this, &BreathStationDialogs::OpenSelection);
}

void BreathStationDialogs::OpenRegistration() {
    // The dialog outlives this function, so the callback captures this and no locals. It turns the
    // station's save outcome into a flag and a cause.
    const auto save = [this](std::string& cause) {
        BreathSaveOutcome saved = station_.Save();
        cause = std::move(saved.cause);
        return saved.saved;
    };
    auto* dialog = new BreathRegistrationDialog(station_.config(), sort, view_.cardService(), save,
                                                station_.configPath(), &view_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    TakeKeyboard(*dialog);
}

void BreathStationDialogs::OpenBackup() {
    auto* dialog = new BreathBackupDialog(station_, &view_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    TakeKeyboard(*dialog);
}

void BreathStationDialogs::OpenSelection() {
    auto* dialog = new BreathSelectionDialog(station_.config().subjects, sort, &view_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished arrives before the deferred deletion, so the dialog can still be read here.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        // Looked up only now, since the measure dialog may have gone while the selection was open.
        BreathMeasureDialog* measure = view_.measureDialog();
        if (measure == nullptr) {
            return;
        }
        // Accepting with no row selected (index -1) counts as no choice, and the measure dialog
        // receives null as it does after a cancel.
        const bool chosen = result == QDialog::Accepted && dialog->selectedIndex() >= 0;
        measure->SubjectChosen(chosen ? &dialog->selectedEntry() : nullptr);
    });
    dialog->open();
    TakeKeyboard(*dialog);
}

StationCardService MakeStationCardService(const std::string& baseFolder) {
    const CardKeySetting key = LoadCardKey(baseFolder);
    // The key is checked first, so a malformed setting means no reader is created.
    if (!key.ok) {
        return {nullptr, key.cause};
    }
    return {std::make_unique<CardService>(
                card::MakeCardReader(card::CardReaderSettingsFromEnvironment()), key.key),
            {}};
}
