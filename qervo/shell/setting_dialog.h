#pragma once
// The settings dialog (dialog 150): the analyzer's port and the camera, sound
// and automatic search switches, edited on a copy of the settings in force.
#include <QDialog>

#include "common/controls/dialog_builder.h"
#include "qervo/settings/station_config.h"
#include "resources/qervo/dialogs/setting_dialog_table.h"

class SettingDialog : public QDialog {
    Q_OBJECT
  public:
    // Edits a copy of `inForce`. `connected` tells whether the analyzer link
    // is up. `editCopy` receives the edited settings.
    SettingDialog(const StationConfig& inForce, bool connected, StationConfig& editCopy,
                  QWidget* parent = nullptr);

    QWidget* control(int id) const { return controls_.widget(id); }
    // The dialog's about text (What's This and its accessible description):
    // the station key's fingerprint, which a site compares with its copy.
    void SetAboutText(const QString& text);

  signals:
    // OK: `editCopy` holds the settings to put in force and save. Emitted
    // before "Save OK!!" is shown; the dialog closes once that is answered.
    void saveRequested();

  public slots:
    void accept() override;

  private:
    void FillPortList();
    void SetCheckBoxes();

    const StationConfig& inForce_;
    bool connected_;
    StationConfig& editCopy_;
    DialogControls controls_;
};
