#pragma once
// The Breath main window: the picture toolbar, the status bar and the main view.
// The toolbar's buttons and their keys are the station's command actions
// (object names "registrationAction", "measureAction", "resultAction",
// "settingAction", "backupAction", "exitAction"), run by the view.
#include <QMainWindow>

class BreathStation;
class CBreathView;
class PictureToolBar;

class CBreathFrame : public QMainWindow {
    Q_OBJECT
  public:
    explicit CBreathFrame(BreathStation& station, QWidget* parent = nullptr);
    ~CBreathFrame() override;

    CBreathView& view() const { return *view_; }
    PictureToolBar& toolBar() const { return *toolBar_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateToolBar();
    void CreateStatusBar();

    CBreathView* view_;
    PictureToolBar* toolBar_ = nullptr;
};
