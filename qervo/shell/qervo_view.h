#pragma once
// The main view: the station logo on a dark background, and the control centre
// behind the toolbar. It reads the analyzer's frames while no measure dialog
// does, watches the link after device changes, and opens the station's dialogs.
#include <QBasicTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "common/device_check/device_check_dialog.h"
#include "platform/message_box.h"
#include "qervo/analyzer/analyzer_link.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/settings/station_config.h"
#include "qervo/shell/setting_dialog.h"
#include "qervo/shell/station_results.h"

class QervoMainWindow;
class ResultDialog;
class WindowTitle;
class QervoStation;

// Told when Backup is asked for while a measure dialog is open.
inline constexpr char kCloseMeasureBeforeBackupText[] =
    "Close the measure dialog before the backup.";

class QervoView : public QWidget {
    Q_OBJECT
  public:
    QervoView(QervoStation& station, QervoMainWindow& frame, WindowTitle& doc,
              QWidget* parent = nullptr);
    ~QervoView() override;

    // Runs once the window exists, and again when a file is opened as the document.
    void OnInitialUpdate();

    // Called at the end of the year rollover with the former data file's path
    // (the result dialog has followed the new file by then).
    void SetYearRolloverHook(std::function<void(const std::string& formerPath)> hook);

    // Writes results still only in memory before the station ends, asking the
    // operator (window-modal, nothing waits) while they cannot be written;
    // `done(false)` when the operator chose not to try again: the window
    // must stay open.
    void SaveBeforeExit(std::function<void(bool saved)> done);

    bool connected() const { return link_.connected(); }
    bool busy() const { return link_.busy(); }
    bool watchdogActive() const { return watchdog_.isActive(); }
    // The id of the running watchdog timer (its ticks are timer events of this view).
    int watchdogTimerId() const { return watchdog_.timerId(); }
    MeasureDialog* measureDialog() const { return measure_.data(); }
    DeviceCheckDialog* deviceCheckDialog() const { return deviceCheck_.data(); }
    // The settings dialog while it is open; null otherwise.
    SettingDialog* settingDialog() const { return settingDialog_.data(); }
    // Who reads the analyzer's frames now: this view, the measure dialog, or
    // nobody (for tests and tools).
    QObject* frameListener() const;

    // The current result dialog (created hidden by the first update).
    ResultDialog* resultDialog() const { return results_.dialog(); }
    StationResults& results() { return results_; }
    const StationConfig& editCopy() const { return editCopy_; }

  public slots:
    // The station's commands, triggered by the main window's actions.
    void Connect();
    void Disconnect();
    void OpenRegistration();
    void OpenMeasurement();
    void ShowResults();
    void Settings();
    void PrepareExit();
    void OpenBackup();
    // The testing programme's device check (behind the technician's PIN).
    void OpenDeviceCheck();

  signals:
    // The operator's Exit (or a completed backup) has let go of the analyzer:
    // the main window closes.
    void exitRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void DropLostLink();
    void SettingsFinished(const QPointer<MeasureDialog>& measureListened);
    // The settings' about text: the station key's fingerprint and where its public half lies.
    QString EvidenceAboutText() const;
    void ExitInOrder();
    void SaveSetting();
    void YearRollover();
    void MeasureClosed();
    void WatchdogTick();
    void OnLinked();
    void ShowDisconnectedLook();
    void ListenToFrames(bool on);

    QervoStation& station_;
    QervoMainWindow& frame_;
    WindowTitle& doc_;
    AnalyzerLink& link_;    // the station's
    QBasicTimer watchdog_;  // the link watchdog, 1000 ms while linked
    QPointer<MeasureDialog> measure_;
    QPointer<SettingDialog> settingDialog_;  // window-modal, at most one
    QPointer<DeviceCheckDialog> deviceCheck_;
    MessageSlot programmeMessage_;
    StationConfig editCopy_{};
    std::function<void(const std::string&)> yearRolloverHook_;
    StationResults results_;
};
