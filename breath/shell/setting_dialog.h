#pragma once
// The Breath setting dialog (dialog 171): test mode and thresholds, serial port
// and speed, the camera, card and sound switches, and the bridge search. O.K
// puts the edits into the settings in force and writes BREATH.CFG.
#include <QDialog>
#include <functional>
#include <optional>

#include "common/controls/dialog_builder.h"

class BreathStation;

// The settings' about text: the station key's fingerprint and where its
// public half lies, or that there is none.
QString BreathKeyAboutText(const BreathStation& station);

class BreathSettingDialog : public QDialog {
    Q_OBJECT
  public:
    using PortSearch = std::function<std::optional<int>()>;
    // `search` finds the bridge's port index (FindBreathPort by default).
    explicit BreathSettingDialog(BreathStation& station, QWidget* parent = nullptr,
                                 PortSearch search = {});

    QWidget* control(int id) const { return controls_.widget(id); }

  public slots:
    void accept() override;

  private:
    void Fill();
    void PortSearchPressed();
    void NameControls();

    BreathStation& station_;
    PortSearch search_;
    DialogControls controls_;
};

// The settings' thresholds as typed: the first 9 characters, leading blanks
// skipped, the longest decimal prefix, 0 when none.
float ThresholdFromText(const std::string& text);
