#pragma once
// The measure dialog: one breath test after another for the chosen subject.
// Modeless; it reads the analyzer's frames while it is open, deletes itself
// when it closes and then tells the main view with command
// kMeasureClosedMessage, so the view reads them again.
#include <QDialog>
#include <functional>
#include <memory>

// kMeasureClosedMessage (1135) is posted to the main view when the dialog
// closes by itself; the view's command ids hold it, so both sides share one name.
#include "qervo/shell/commands.h"
static_assert(kMeasureClosedMessage == 1135);

class CMeasurePrivate;
class QervoStation;

class CMeasure : public QDialog {
    Q_OBJECT
  public:
    // Stores the tests in `station`'s record file. `mainView` receives
    // kMeasureClosedMessage; `clearDeviceChangeFlag` clears the main frame's
    // device-change flag on the closes that do so.
    CMeasure(QervoStation& station, QObject* mainView, std::function<void()> clearDeviceChangeFlag,
             QWidget* parent = nullptr);
    ~CMeasure() override;

    // The year rollover released the records the list shows: no rows any more.
    void ClearRows();

    // Connects the analyzer link's frames to this dialog (on) or lets go of
    // them (off). On from the start; a frame that arrives while another is
    // still unhandled replaces it.
    void ListenToFrames(bool on);
    bool listeningToFrames() const;

    // For tests and tools: the dialog's parts by control id, and its state.
    QWidget* control(int id) const;
    CMeasurePrivate& state() const { return *d_; }

  protected:
    bool event(QEvent* event) override;
    // Enter is looked at before any control of the dialog sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  public slots:
    void accept() override;
    void reject() override;

  private:
    void OkClicked();
    void CloseDialog(bool clearDeviceChange);
    void EnterPressed();
    bool IsMarkClick(QObject* watched, QEvent* event) const;

    std::unique_ptr<CMeasurePrivate> d_;
};
