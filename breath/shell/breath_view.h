#pragma once
// The Breath main view: the logo on a very dark blue background, and the
// control centre behind the toolbar. At its first update it plays the start
// sound, opens the card reader and the analyzer's port (offering the bridge
// search when that fails) and starts the card poll; its commands open the
// station's dialogs.
#include <QBasicTimer>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "breath/shell/modeless_toggle.h"

class BreathStation;
class CBreathMeasure;
class QDialog;
class QMenu;

// What the card layer gives the view: open the reader (false when none could
// be opened) and one poll of the card in the field. Both run silently.
struct CardReaderHooks {
    std::function<bool()> open;
    std::function<void()> poll;
};

class CBreathView : public QWidget {
    Q_OBJECT
  public:
    explicit CBreathView(BreathStation& station, QWidget* parent = nullptr);
    ~CBreathView() override;

    void OnInitialUpdate();
    void Dispatch(int commandId);

    // Registration, backup and the subject selection come from other modules.
    void SetCommandHook(int commandId, std::function<void()> hook);
    void SetCardReaderHooks(CardReaderHooks hooks) { cardReader_ = std::move(hooks); }
    // The result dialog's maker; without one an empty "Result" dialog stands in.
    void SetResultDialogFactory(std::function<QDialog*(QWidget* parent)> factory);

    // Lets go of the port and the modeless dialogs (the window closes).
    void CloseStation();

    CBreathMeasure* measureDialog() const;
    QWidget* resultDialog() const { return result_.dialog(); }
    bool measureVisible() const { return measure_.visible(); }
    const QFont& displayFont() const { return displayFont_; }
    bool cardPollRunning() const { return cardTimer_.isActive(); }
    int cardTimerId() const { return cardTimer_.timerId(); }
    int cardPollCount() const { return cardTicks_; }
    QMenu* contextMenu() const { return contextMenu_; }

  signals:
    // The select button of the measure dialog was pressed.
    void selectSubjectRequested();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void OpenSerialPort();
    void ToggleMeasure();
    void ToggleResult();
    void Setting();
    void Exit();
    void CardPollTick();
    QWidget* CreateMeasure();
    QWidget* CreateResult();

    BreathStation& station_;
    QFont displayFont_;
    QBasicTimer cardTimer_;
    int cardTicks_ = 0;
    CardReaderHooks cardReader_;
    bool cardReaderOpen_ = false;
    QMenu* contextMenu_ = nullptr;
    ModelessToggle measure_;
    ModelessToggle result_;
    std::function<QDialog*(QWidget*)> resultFactory_;
    std::map<int, std::function<void()>> commandHooks_;
};

// The About box: "About Breath", "Breath Version 1.0".
QDialog* CreateAboutBox(QWidget* parent);
