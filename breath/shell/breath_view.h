#pragma once
// The Breath main view: the logo on a very dark blue background, and the
// control centre behind the toolbar. At its first update it plays the start
// sound, opens the card reader and the analyzer's port (offering the bridge
// search when that fails); once the reader answers, the idle card poll runs.
// Its commands open the station's dialogs.
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "breath/shell/modeless_toggle.h"

class BreathStation;
class CBreathMeasure;
class CardPoll;
class CardService;
class QDialog;
class QMenu;

class CBreathView : public QWidget {
    Q_OBJECT
  public:
    explicit CBreathView(BreathStation& station, QWidget* parent = nullptr);
    ~CBreathView() override;

    void OnInitialUpdate();
    void Dispatch(int commandId);

    // Registration, backup and the subject selection come from other modules.
    void SetCommandHook(int commandId, std::function<void()> hook);
    // The card reader, opened at the first update when the card system is on.
    // Without one (no reader could be made) the card system finds no reader.
    void SetCardService(std::unique_ptr<CardService> service);
    CardService* cardService() const { return cardService_.get(); }
    // The result dialog's maker; without one an empty "Result" dialog stands in.
    void SetResultDialogFactory(std::function<QDialog*(QWidget* parent)> factory);

    // Lets go of the port and the modeless dialogs (the window closes).
    void CloseStation();

    CBreathMeasure* measureDialog() const;
    QWidget* resultDialog() const { return result_.dialog(); }
    bool measureVisible() const { return measure_.visible(); }
    const QFont& displayFont() const { return displayFont_; }
    // The idle card poll; null until the reader opened.
    CardPoll* cardPoll() const { return cardPoll_; }
    QMenu* contextMenu() const { return contextMenu_; }

  signals:
    // The select button of the measure dialog was pressed.
    void selectSubjectRequested();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void OpenSerialPort();
    void ToggleMeasure();
    void ToggleResult();
    void Setting();
    void Exit();
    void OpenCardReader();
    void StartCardPoll();
    QWidget* CreateMeasure();
    QWidget* CreateResult();

    BreathStation& station_;
    QFont displayFont_;
    std::unique_ptr<CardService> cardService_;
    CardPoll* cardPoll_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    ModelessToggle measure_;
    ModelessToggle result_;
    std::function<QDialog*(QWidget*)> resultFactory_;
    std::map<int, std::function<void()>> commandHooks_;
};

// The About box: "About Breath", "Breath Version 1.0".
QDialog* CreateAboutBox(QWidget* parent);
