/*
 * Lets the operator edit the station settings on a copy, leaving those in force alone until OK.
 * The constructor builds the controls, loads the copy from the settings in force and fills the
 * controls from it. OK writes the controls back into the copy and emits saveRequested, on which
 * the view takes the copy over and saves the configuration. Exit rejects the dialog without
 * touching the copy.
 */
#include "qervo/shell/setting_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <utility>

#include "common/controls/image_button.h"
#include "platform/message_box.h"
#include "qervo/shell/port_list.h"

namespace {
constexpr int kOkBitmap = 143;
constexpr int kExitBitmap = 138;

// Only a value of exactly 1 ticks the box; 0 or 2 leaves it clear.
void SetChecked(const DialogControls& controls, int id, std::int32_t value) {
    if (auto* box = controls.get<QCheckBox>(id)) {
        box->setChecked(value == 1);
    }
}

// The check boxes take their names from the table.
void NameControls(const DialogControls& controls) {
    const std::pair<int, const char*> names[] = {
        {kSettingOkButton, "OK"}, {kSettingExitButton, "Exit"}, {kSettingPortCombo, "COM port"}};
    for (const auto& [id, name] : names) {
        if (QWidget* widget = controls.widget(id)) {
            widget->setAccessibleName(QString::fromLatin1(name));
        }
    }
}

// A missing box reads as 0, so that is what a save then stores for it.
std::int32_t IsChecked(const DialogControls& controls, int id) {
    auto* box = controls.get<QCheckBox>(id);
    return box != nullptr && box->isChecked() ? 1 : 0;
}
}  // namespace

SettingDialog::SettingDialog(const StationConfig& inForce, bool connected, StationConfig& editCopy,
                             QWidget* parent)
    : QDialog(parent), inForce_(inForce), connected_(connected), editCopy_(editCopy) {
    controls_ = BuildDialog(*this, kSettingDialogTable);
    if (auto* ok = controls_.get<ImageButton>(kSettingOkButton)) {
        ok->SetImage(kOkBitmap, 1.0f, 0.0f, QColor(0, 0, 0));
        connect(ok, &QPushButton::clicked, this, &SettingDialog::accept);
        ok->setDefault(true);
    }
    if (auto* exit = controls_.get<ImageButton>(kSettingExitButton)) {
        exit->SetImage(kExitBitmap, 1.0f, 0.0f, QColor(0, 0, 0));
        connect(exit, &QPushButton::clicked, this, &SettingDialog::reject);
    }
    NameControls(controls_);
    // Has to come before the two fill steps, which read the copy and would otherwise show what it
    // held earlier.
    editCopy_ = inForce_;
    FillPortList();
    SetCheckBoxes();
}

void SettingDialog::SetAboutText(const QString& text) {
    setWhatsThis(text);
    setAccessibleDescription(text);
}

void SettingDialog::FillPortList() {
    auto* combo = controls_.get<QComboBox>(kSettingPortCombo);
    if (combo == nullptr) {
        return;
    }
    // While linked, the ports are not enumerated at all: the list is the linked port alone.
    const PortListChoice choice =
        connected_ ? BuildPortList(true, inForce_.comPort, {})
                   : BuildPortList(false, editCopy_.comPort, EnumeratePortCandidates());
    for (const std::string& entry : choice.entries) {
        combo->addItem(QString::fromStdString(entry));
    }
    // Typed text never becomes an entry: only listed ports can be chosen.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Set after the entries are in, as it indexes them. BuildPortList gives at least one entry, so
    // its default of 0 is valid.
    combo->setCurrentIndex(choice.selected);
}

void SettingDialog::SetCheckBoxes() {
    SetChecked(controls_, kSettingUsbSearchCheck, editCopy_.usbAutoSearch);
    SetChecked(controls_, kSettingWebCamCheck, editCopy_.webCam);
    SetChecked(controls_, kSettingSoundCheck, editCopy_.sound);
}

void SettingDialog::accept() {
    // No control stands behind this field: each OK sets it to 1.
    editCopy_.resultKind = 1;
    // The selected entry decides; text typed into the edit field is not used.
    auto* combo = controls_.get<QComboBox>(kSettingPortCombo);
    // The index is -1 when nothing is selected; the port number then stays as it was.
    if (combo != nullptr && combo->currentIndex() >= 0) {
        const std::string entry = combo->itemText(combo->currentIndex()).toStdString();
        if (!entry.empty()) {
            // The analyzer mark is dropped here: "COM7(*)" stores 7.
            editCopy_.comPort = PortNumberOfEntry(entry);
        }
    }
    editCopy_.usbAutoSearch = IsChecked(controls_, kSettingUsbSearchCheck);
    editCopy_.webCam = IsChecked(controls_, kSettingWebCamCheck);
    editCopy_.sound = IsChecked(controls_, kSettingSoundCheck);
    // Comes after the last field is written, because the view's slot copies the whole structure
    // during this call.
    emit saveRequested();
    // The dialog stays up, window-modal under the message, until it is answered.
    OpenMessage(this, "Save OK!!", MessageButtons::Ok,
                [this](MessageAnswer) { QDialog::accept(); });
}
