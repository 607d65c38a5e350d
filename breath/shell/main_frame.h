#pragma once
// The Breath main window: the picture toolbar, the status bar and the main view.
// The toolbar's buttons and their keys are the station's command actions
// (object names "registrationAction", "measureAction", "resultAction",
// "settingAction", "backupAction", "exitAction"), run by the view; with the
// testing programme on, "Device check" (F9, "deviceCheckAction") on a toolbar
// of its own, and the analyzer's status with the open cases' countdowns in
// the status bar ("programmeStatus").
#include <QMainWindow>

class BreathStation;
class BreathView;
class PictureToolBar;
class QAction;
class QLabel;

class BreathMainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit BreathMainWindow(BreathStation& station, QWidget* parent = nullptr);
    ~BreathMainWindow() override;

    BreathView& view() const { return *view_; }
    PictureToolBar& toolBar() const { return *toolBar_; }
    // Null while the testing programme is off.
    QAction* deviceCheckAction() const { return deviceCheckAction_; }
    // Null while the testing programme is off.
    QLabel* programmeStatus() const { return programmeStatus_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateToolBar();
    void CreateStatusBar(BreathStation& station);
    // The shipping's state, where a central database is configured.
    void CreateCentralStatus(BreathStation& station);
    void CreateProgrammeParts(BreathStation& station);
    void ShowProgrammeStatus(BreathStation& station);

    BreathView* view_;
    PictureToolBar* toolBar_ = nullptr;
    QAction* deviceCheckAction_ = nullptr;
    QLabel* programmeStatus_ = nullptr;
};
