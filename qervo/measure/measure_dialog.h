#pragma once
// The measure dialog: one breath test after another for the chosen subject.
// Modeless; it reads the analyzer's frames while it is open, deletes itself
// when it closes and tells whoever opened it by `finished`, so that the main
// view reads them again.
#include <QDialog>
#include <functional>
#include <memory>

class MeasureDialogState;
class QervoStation;

class MeasureDialog : public QDialog {
    Q_OBJECT
  public:
    // Stores the tests in `station`'s record file. `clearDeviceChangeFlag`
    // clears the main frame's device-change flag on the closes that do so.
    // Every way out emits `finished` once; a deletion without a close, none.
    MeasureDialog(QervoStation& station, std::function<void()> clearDeviceChangeFlag,
                  QWidget* parent = nullptr);
    ~MeasureDialog() override;

    // The year rollover released the records the list shows: no rows any more.
    void ClearRows();

    // Connects the analyzer link's frames to this dialog (on) or lets go of
    // them (off). On from the start; a frame that arrives while another is
    // still unhandled replaces it.
    void ListenToFrames(bool on);
    bool listeningToFrames() const;

    // For tests and tools: the dialog's parts by control id, and its state.
    QWidget* control(int id) const;
    MeasureDialogState& state() const { return *d_; }

  signals:
    // A frame that answers the main view's link check arrived while this
    // dialog reads the frames: the view takes the latest frame and checks it.
    void linkCheckAnswered();

  protected:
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

    std::unique_ptr<MeasureDialogState> d_;
};
