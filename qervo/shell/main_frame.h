#pragma once
// The main window: the picture toolbar, the status bar and the main view, with
// the document's title. It notes device changes for the view's link watchdog
// and lets go of the analyzer when it is closed.
#include <QMainWindow>

// The station's commands: each toolbar button's number, kept as its action's data.
inline constexpr int kConnectCommand = 32788;
inline constexpr int kDisconnectCommand = 32787;
inline constexpr int kRegistrationCommand = 32771;
inline constexpr int kMeasureCommand = 32772;
inline constexpr int kResultCommand = 32773;
inline constexpr int kSettingsCommand = 32774;
inline constexpr int kBackupCommand = 32775;
inline constexpr int kPrepareExitCommand = 32776;
// The testing programme's device check (F9, kDeviceCheckCommand) is on a
// toolbar of its own.

class WindowTitle;
class QAction;
class QMenu;
class QervoView;
class PictureToolBar;
class DeviceMonitor;
class QLabel;
class QervoStation;

class QervoMainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // `station` outlives the window.
    explicit QervoMainWindow(QervoStation& station, QWidget* parent = nullptr);
    ~QervoMainWindow() override;

    QervoView& view() const { return *view_; }
    WindowTitle& document() const { return *doc_; }
    PictureToolBar& toolBar() const { return *toolBar_; }
    // The station's device monitor, whose reports set the device-change flag.
    DeviceMonitor& deviceMonitor() const;

    // Set to 1 when the system reports a device change; read and cleared by
    // the view's link watchdog.
    int deviceChangeFlag() const { return deviceChangeFlag_; }
    void ClearDeviceChange() { deviceChangeFlag_ = 0; }

    // The toolbar's two looks: the link is up, or it is down.
    void ShowConnectedLook();
    void ShowDisconnectedLook();

    // A file opened as the document (dropped on the window): the document
    // takes it and the view's first update runs again.
    void OpenDocumentFile(const QString& path);

    // Whether the toolbar shows the connected look (for tests and tools).
    bool showsConnectedLook() const { return connectedLook_; }
    // The action of a toolbar command (by its number) or Backup; null for others.
    QAction* commandAction(int commandId) const;
    // Backup (Ctrl+B, and the entry of the window's context menu).
    QAction* backupAction() const { return backupAction_; }
    // Device check (F9, and the testing programme's toolbar); null while the programme is off.
    QAction* deviceCheckAction() const { return deviceCheckAction_; }
    // The testing programme's part of the status bar: the device's status and
    // the open cases' countdowns; null while the programme is off.
    QLabel* programmeStatus() const { return programmeStatus_; }
    // Draws the programme's status again (every second, and after a check).
    void ShowProgrammeStatus();

    // The context menu of the toolbar and the status bar, with Backup.
    QMenu* createPopupMenu() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void CreateToolBar();
    void CreateStatusBar();
    void CreateCentralStatus();
    void CreateProgrammeParts();
    void CreateBackupAction();
    void UpdateTitle();
    void DescribeGreyedButton();

    WindowTitle* doc_;
    QervoStation& station_;
    QervoView* view_;
    PictureToolBar* toolBar_ = nullptr;
    QAction* backupAction_ = nullptr;
    QAction* deviceCheckAction_ = nullptr;
    QLabel* programmeStatus_ = nullptr;
    int deviceChangeFlag_ = 0;
    bool connectedLook_ = false;
    // A close waits while results only in memory cannot be written.
    enum class ExitSave { None, Asking, Saved };
    ExitSave exitSave_ = ExitSave::None;
    bool inCloseEvent_ = false;
};
