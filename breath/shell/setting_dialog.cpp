/*
 * Shows the station's settings in a dialog built from a table and puts the edits back on O.K. The
 * constructor builds the controls first, because the connections, Fill and NameControls look them
 * up by id. Fill copies the settings in force into the controls, and accept copies them back and
 * saves. The port search is the exception: it changes and saves the port at once, so leaving
 * through Exit does not undo it.
 */
#include "breath/shell/setting_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "breath/measure/breath_port_search.h"
#include "breath/measure/breath_protocol.h"
#include "breath/station/breath_station.h"
#include "common/controls/image_button.h"
#include "platform/message_box.h"
#include "resources/breath/dialogs/setting_dialog_table.h"

namespace {

constexpr int kOkPicture = 190;
constexpr int kExitPicture = 188;
constexpr int kListedPorts = 20;
const QColor kBlue(0, 0, 255);

// An index outside the list clears the selection. A stored port index of 25 in the 20-port list
// therefore shows an empty box instead of a wrong port.
void SelectIndex(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// The counterpart of SelectIndex: with nothing selected the stored value stays, so a port index of
// 25 that the list could not show survives O.K unless the user picks another port.
void TakeIndex(const QComboBox* combo, std::int32_t& value) {
    if (combo->currentIndex() >= 0) {
        value = combo->currentIndex();
    }
}

}  // namespace

QString BreathKeyAboutText(const BreathStation& station) {
    const PublicKey* key = station.evidenceKey();
    if (key == nullptr) {
        return QStringLiteral("No station key: the data files are not chained.");
    }
    // Both texts go into a single arg call, which replaces the markers in one pass, so a percent
    // sign followed by a digit in the folder's path is not taken for a marker.
    return QStringLiteral("Station key (Ed25519), SHA-256 fingerprint:\n%1\nIts public half: %2")
        .arg(QString::fromStdString(key->ReadableFingerprint()),
             QString::fromStdString(station.baseFolder() + "Data/" + kPublicKeyFileName));
}

// The cut to 9 characters comes before the parsing, so "0.123456789" is read as 0.1234567. Empty
// text is fine, as a substring from position 0 is valid there too.
float ThresholdFromText(const std::string& text) {
    return LeadingNumber(std::string_view(text).substr(0, 9));
}

BreathSettingDialog::BreathSettingDialog(BreathStation& station, QWidget* parent, PortSearch search)
    : QDialog(parent), station_(station), search_(std::move(search)) {
    // Calling an empty std::function throws, so the default search is put in before the button can
    // use it.
    if (!search_) {
        search_ = FindBreathPort;
    }
    controls_ = BuildDialog(*this, kBreathSettingDialogTable);
    auto* ok = controls_.get<ImageButton>(kBreathSettingOkButton);
    ok->SetImage(kOkPicture, 0.6f, 0.6f, kBlue, "O.K");
    connect(ok, &QPushButton::clicked, this, &BreathSettingDialog::accept);
    auto* exit = controls_.get<ImageButton>(kBreathSettingExitButton);
    exit->SetImage(kExitPicture, 0.6f, 0.6f, kBlue, "Exit");
    // Exit goes to QDialog's own reject, which leaves the settings in memory and the file as they
    // are.
    connect(exit, &QPushButton::clicked, this, &BreathSettingDialog::reject);
    connect(controls_.get<QPushButton>(kBreathSettingPortSearchButton), &QPushButton::clicked, this,
            [this] { PortSearchPressed(); });
    Fill();
    NameControls();
    // What's This and the accessible description tell the station key, so the
    // site can compare it with its own copy.
    const QString about = BreathKeyAboutText(station_);
    setWhatsThis(about);
    setAccessibleDescription(about);
}

// The combo positions are themselves the stored values, so items must be added in the order of the
// settings' indexes, and before SelectIndex, which checks against the item count.
void BreathSettingDialog::Fill() {
    const BreathSettings& settings = station_.config().settings;
    auto* mode = controls_.get<QComboBox>(kBreathSettingModeCombo);
    // A sorted list: "Fast" before "Normal", so positions are the modes.
    mode->addItems({kModeNames[0], kModeNames[1]});
    SelectIndex(mode, settings.mode);
    auto* port = controls_.get<QComboBox>(kBreathSettingPortCombo);
    // Item i lands at position i - 1, so port index 4 selects COM5.
    for (int i = 1; i <= kListedPorts; ++i) {
        port->addItem(QStringLiteral("COM%1").arg(i));
    }
    SelectIndex(port, settings.portIndex);
    auto* speed = controls_.get<QComboBox>(kBreathSettingSpeedCombo);
    for (int rate : kSpeedTable) {
        speed->addItem(QString::number(rate));
    }
    SelectIndex(speed, settings.speedIndex);
    controls_.get<QLineEdit>(kBreathSettingLowEdit)
        ->setText(QString::fromStdString(ThresholdText(settings.lowThreshold)));
    controls_.get<QLineEdit>(kBreathSettingHighEdit)
        ->setText(QString::fromStdString(ThresholdText(settings.highThreshold)));
    // Any nonzero value shows as ticked; accept writes back exactly 1 or 0.
    controls_.get<QCheckBox>(kBreathSettingWebCamCheck)->setChecked(settings.useWebCamera != 0);
    controls_.get<QCheckBox>(kBreathSettingCardCheck)->setChecked(settings.useCardSystem != 0);
    controls_.get<QCheckBox>(kBreathSettingSoundCheck)->setChecked(settings.useSound != 0);
}

void BreathSettingDialog::NameControls() {
    const std::pair<int, const char*> names[] = {
        {kBreathSettingModeCombo, "Test mode"},
        {kBreathSettingLowEdit, "Low threshold"},
        {kBreathSettingHighEdit, "High threshold"},
        {kBreathSettingPortCombo, "Serial port"},
        {kBreathSettingSpeedCombo, "Speed"},
        {kBreathSettingPortSearchButton, "Port search"},
        {kBreathSettingWebCamCheck, "Use Web CAM"},
        {kBreathSettingCardCheck, "Use ID Card System"},
        {kBreathSettingSoundCheck, "Use sound"},
        {kBreathSettingOkButton, "O.K: save and close"},
        {kBreathSettingExitButton, "Exit without saving"},
    };
    for (const auto& [id, name] : names) {
        // An id without a widget in the built dialog is skipped.
        if (QWidget* widget = controls_.widget(id)) {
            widget->setAccessibleName(QString::fromLatin1(name));
        }
    }
}

// Runs the search inside the click handler, so the dialog waits until it returns. When nothing is
// found, the settings, the file and the selected port stay unchanged.
void BreathSettingDialog::PortSearchPressed() {
    const std::optional<int> found = search_();
    if (!found) {
        OpenMessage(this, "Port serach fail");
        return;
    }
    // Saved at once with the settings in memory; the dialog's other edits wait for O.K.
    station_.config().settings.portIndex = *found;
    station_.Save();
    // The box follows the saved port, so a later O.K does not put the old one back. An index past
    // the list, such as 24, empties the box, and TakeIndex then keeps the 24.
    SelectIndex(controls_.get<QComboBox>(kBreathSettingPortCombo), *found);
    OpenMessage(this, "Port serach O.K");
}

// Writes straight into the settings in force, so the rest of the station sees the new values even
// before the file is written.
void BreathSettingDialog::accept() {
    BreathSettings& settings = station_.config().settings;
    TakeIndex(controls_.get<QComboBox>(kBreathSettingModeCombo), settings.mode);
    TakeIndex(controls_.get<QComboBox>(kBreathSettingPortCombo), settings.portIndex);
    TakeIndex(controls_.get<QComboBox>(kBreathSettingSpeedCombo), settings.speedIndex);
    settings.lowThreshold =
        ThresholdFromText(controls_.get<QLineEdit>(kBreathSettingLowEdit)->text().toStdString());
    settings.highThreshold =
        ThresholdFromText(controls_.get<QLineEdit>(kBreathSettingHighEdit)->text().toStdString());
    settings.useWebCamera = controls_.get<QCheckBox>(kBreathSettingWebCamCheck)->isChecked();
    settings.useCardSystem = controls_.get<QCheckBox>(kBreathSettingCardCheck)->isChecked();
    settings.useSound = controls_.get<QCheckBox>(kBreathSettingSoundCheck)->isChecked();
    station_.Save();
    QDialog::accept();
}
