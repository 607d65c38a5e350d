#pragma once
// The Breath main window: the picture toolbar, the status bar and the main view.
// The toolbar's buttons and their keys are the station's command actions
// (object names "registrationAction", "measureAction", "resultAction",
// "settingAction", "backupAction", "exitAction"), run by the view.
#include <QMainWindow>

class BreathStation;
class BreathView;
class PictureToolBar;

class BreathMainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit BreathMainWindow(BreathStation& station, QWidget* parent = nullptr);
    ~BreathMainWindow() override;

    BreathView& view() const { return *view_; }
    PictureToolBar& toolBar() const { return *toolBar_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateToolBar();
    void CreateStatusBar(BreathStation& station);
    // The shipping's state, where a central database is configured.
    void CreateCentralStatus(BreathStation& station);

    BreathView* view_;
    PictureToolBar* toolBar_ = nullptr;
};
