#pragma once
// The Breath main view: the logo on a very dark blue background, and the
// control centre behind the toolbar. At its first update it plays the start
// sound, opens the card reader and, once the reader has answered (and its
// failure has been told), the analyzer's port, offering the bridge search when
// that fails; once the reader answers, the idle card poll runs.
// The toolbar's actions run its commands, which open the station's dialogs;
// its questions are window-modal boxes whose answers carry the command on.
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "breath/shell/modeless_toggle.h"
#include "common/device_check/device_check_dialog.h"
#include "platform/message_box.h"

class BreathStation;
class BreathMeasureDialog;
class CardPoll;
class CardService;
class QDialog;
class QMenu;

class BreathView : public QWidget {
    Q_OBJECT
  public:
    explicit BreathView(BreathStation& station, QWidget* parent = nullptr);
    ~BreathView() override;

    // The first update; `started` runs once its messages are answered (at
    // once when it has none to tell).
    void OnInitialUpdate(std::function<void()> started = {});

    // The commands of the toolbar's actions.
    void ToggleMeasure();
    void ToggleResult();
    void OpenSetting();
    // Asks "Exit this program ?"; Yes lets go of the port and closes the window.
    void AskExit();
    void OpenAbout();
    // "Device check" (the testing programme): the technician's check of the
    // analyzer against a reference; one dialog at a time, not beside the
    // measure dialog.
    void OpenDeviceCheck();
    // The card reader, opened at the first update when the card system is on.
    // Without one (no reader could be made) the card system finds no reader.
    void SetCardService(std::unique_ptr<CardService> service);
    CardService* cardService() const { return cardService_.get(); }
    // The result dialog's maker; without one an empty "Result" dialog stands in.
    void SetResultDialogFactory(std::function<QDialog*(QWidget* parent)> factory);

    // Lets go of the port and the modeless dialogs (the window closes).
    void CloseStation();

    BreathMeasureDialog* measureDialog() const;
    QWidget* resultDialog() const { return result_.dialog(); }
    bool measureVisible() const { return measure_.visible(); }
    DeviceCheckDialog* deviceCheckDialog() const { return deviceCheck_.data(); }
    const QFont& displayFont() const { return displayFont_; }
    // The idle card poll; null until the reader opened.
    CardPoll* cardPoll() const { return cardPoll_; }
    QMenu* contextMenu() const { return contextMenu_; }

  signals:
    // A device check was recorded: the analyzer's status changed.
    void checkRecorded();
    // Registration, backup and the subject selection are opened by their own room.
    void registrationRequested();
    void backupRequested();
    // The select button of the measure dialog was pressed.
    void selectSubjectRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // Each runs `done` once the port is open or the operator has been told why not.
    void OpenSerialPort(std::function<void()> done);
    void SearchForThePort(std::function<void()> done);
    void OpenCardReader(std::function<void()> done);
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
    MessageSlot exitQuestion_;  // Exit pressed again while asked: still one question
    MessageSlot programmeMessage_;
    QPointer<DeviceCheckDialog> deviceCheck_;
};

// The About box: "About Breath", "Breath Version 1.0".
QDialog* CreateAboutBox(QWidget* parent);
