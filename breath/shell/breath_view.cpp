/*
 * Draws the main window's background and carries out its commands. The first update chains the
 * card reader and the serial port as asynchronous steps, each calling its continuation when it
 * succeeds or its failure has been answered, so the start goes on without a reader or a port.
 * Measure and result dialogs are kept behind toggles, while settings and the About box are made
 * anew for each opening. The station is shared by reference and must outlive the view, whose
 * destructor still uses it.
 */
#include "breath/shell/breath_view.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "breath/card/card_operations.h"
#include "breath/card/card_poll.h"
#include "breath/card/card_service.h"
#include "breath/measure/breath_port_search.h"
#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_check_runner.h"
#include "breath/shell/setting_dialog.h"
#include "breath/station/breath_station.h"
#include "common/controls/start_sequence.h"
#include "common/device_check/device_check_dialog.h"
#include "common/serial/serial_open_failure.h"
#include "platform/message_box.h"
#include "platform/sound.h"
#include "platform/window_placement.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcBreathLink, "breath.link", QtInfoMsg)
}  // namespace

namespace {

const QColor kBackground(0, 0, 30);
constexpr int kPreviewStartDelayMs = 1000;

// Continuations may be empty, since OnInitialUpdate defaults to none, and calling an empty
// std::function throws.
void RunIfGiven(const std::function<void()>& step) {
    if (step) {
        step();
    }
}

QFont DisplayFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(30);
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

// The box deletes itself when closed, so a caller must not keep the pointer beyond that.
QDialog* CreateAboutBox(QWidget* parent) {
    auto* box = new QDialog(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Breath"));
    auto* layout = new QVBoxLayout(box);
    auto* text = new QLabel(QStringLiteral("Breath Version 1.0"), box);
    text->setAccessibleName(QStringLiteral("Program version"));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("Close"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    layout->addWidget(buttons);
    return box;
}

BreathView::BreathView(BreathStation& station, QWidget* parent)
    : QWidget(parent), station_(station), displayFont_(DisplayFont()) {
    // Tells Qt not to clear the background, which obliges paintEvent to cover the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Breath station"));
    contextMenu_ = new QMenu(this);
    QAction* about = contextMenu_->addAction(QStringLiteral("&About Breath..."));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &BreathView::OpenAbout);
}

BreathView::~BreathView() {
    CloseStation();
}

void BreathView::SetCardService(std::unique_ptr<CardService> service) {
    cardService_ = std::move(service);
}

void BreathView::SetResultDialogFactory(std::function<QDialog*(QWidget*)> factory) {
    resultFactory_ = std::move(factory);
}

// Settings are read once here to decide the steps: with the card system off, the port is the first
// and only step before `started`.
void BreathView::OnInitialUpdate(std::function<void()> started) {
    const BreathSettings& settings = station_.config().settings;
    if (settings.useSound != 0) {
        PlaySoundAsync(station_.resourceFolder() + "START");
    }
    // The reader's answer and its message come before the port is opened.
    StartSequence start(this);
    if (settings.useCardSystem != 0) {
        start.Then([this](std::function<void()> next) { OpenCardReader(std::move(next)); });
    }
    start.Then([this](std::function<void()> next) { OpenSerialPort(std::move(next)); });
    start.Run(std::move(started));
}

void BreathView::OpenCardReader(std::function<void()> done) {
    // Continues the start only after the operator has answered, so the port's own question cannot
    // appear over this message.
    const auto failed = [this](std::function<void()> next) {
        OpenMessage(this, kCardReaderOpenFailMessage, MessageButtons::Ok,
                    [next = std::move(next)](MessageAnswer) { next(); });
    };
    // No reader could be made at start-up; this is told in the same way as a reader that fails to
    // open.
    if (cardService_ == nullptr) {
        failed(std::move(done));
        return;
    }
    // The reader answers from its own thread; the window goes on meanwhile.
    cardService_->OpenReader(this, [this, failed, done = std::move(done)](bool opened) {
        if (!opened) {
            failed(done);
            return;
        }
        StartCardPoll();
        done();
    });
}

// Reached only after the reader has opened, which is why cardPoll_ stays null otherwise and its
// users test it.
void BreathView::StartCardPoll() {
    cardPoll_ = new CardPoll(*cardService_, this);
    // The serial of the card in the field goes into the current record, silently.
    connect(cardPoll_, &CardPoll::cardSelected, this, [this](const CardSerial& serial) {
        // The target array in the record must hold at least as many bytes as a CardSerial;
        // std::copy does not check.
        std::copy(serial.begin(), serial.end(), station_.record().subject.cardSerial);
    });
    // The poll is the connection's context, so the connection ends with it and the captured
    // pointer is not used afterwards.
    connect(&station_, &BreathStation::cycleStateChanged, cardPoll_,
            [poll = cardPoll_](BreathCycleState state) {
                poll->SetIdle(state == BreathCycleState::Idle);
            });
    // The signal reports changes only, so the state at this moment has to be passed on by hand.
    cardPoll_->SetIdle(station_.cycle().state() == BreathCycleState::Idle);
}

// Each path runs `done` once: directly when the port opens, after a refused search, or through
// SearchForThePort. The index is zero-based, so a portIndex of 2 is logged and noted as COM3.
void BreathView::OpenSerialPort(std::function<void()> done) {
    const BreathSettings& settings = station_.config().settings;
    const SerialOpenOutcome open = station_.link().Open(settings.portIndex, settings.speedIndex);
    // Port index n is COM(n + 1).
    if (open.opened) {
        qCInfo(lcBreathLink, "COM%d opened", settings.portIndex + 1);
        station_.NoteEvent(EventKind::Connected,
                           "COM" + std::to_string(settings.portIndex + 1) + " opened");
        RunIfGiven(done);
        return;
    }
    qCInfo(lcBreathLink, "COM%d could not be opened (failure code %d)", settings.portIndex + 1,
           open.failure.code);
    OpenMessage(
        this,
        "Serial port open fail. Do you want auto search ?\n" + SerialOpenFailureText(open.failure),
        MessageButtons::YesNo, [this, done = std::move(done)](MessageAnswer answer) mutable {
            // Anything but Yes goes on with the start and leaves the port closed.
            if (answer != MessageAnswer::Yes) {
                RunIfGiven(done);
                return;
            }
            SearchForThePort(std::move(done));
        });
}

// Takes the settings by reference, because a port found elsewhere replaces the configured one. A
// failed search leaves the configured index as it was.
void BreathView::SearchForThePort(std::function<void()> done) {
    BreathSettings& settings = station_.config().settings;
    const std::optional<int> found = FindBreathPort();
    if (!found) {
        OpenMessage(this, "Module search fail", MessageButtons::Ok,
                    [done = std::move(done)](MessageAnswer) { RunIfGiven(done); });
        return;
    }
    // The file is written only when the index differs. This happens before the open, so the found
    // port stays configured even if opening it then fails.
    if (*found != settings.portIndex) {
        settings.portIndex = *found;
        station_.Save();
    }
    const SerialOpenOutcome open = station_.link().Open(settings.portIndex, settings.speedIndex);
    if (!open.opened) {
        qCInfo(lcBreathLink, "COM%d found by the search could not be opened",
               settings.portIndex + 1);
        OpenMessage(this, "Serial port open fail\n" + SerialOpenFailureText(open.failure),
                    MessageButtons::Ok,
                    [done = std::move(done)](MessageAnswer) { RunIfGiven(done); });
        return;
    }
    qCInfo(lcBreathLink, "COM%d opened after the search", settings.portIndex + 1);
    station_.NoteEvent(EventKind::Connected,
                       "COM" + std::to_string(settings.portIndex + 1) + " opened after the search");
    RunIfGiven(done);
}

// The cast holds because CreateMeasure is the only maker given to measure_, and a null pointer
// stays null.
BreathMeasureDialog* BreathView::measureDialog() const {
    return static_cast<BreathMeasureDialog*>(measure_.dialog());
}

QWidget* BreathView::CreateMeasure() {
    // Whether the camera is used is settled here, when the dialog is made.
    BreathCamera* camera =
        station_.config().settings.useWebCamera != 0 ? &station_.camera() : nullptr;
    auto* dialog = new BreathMeasureDialog(station_, displayFont_, camera, this);
    // Handled once the dialog's own event is over, as the toolbar's command is.
    connect(dialog, &BreathMeasureDialog::toggleRequested, this, &BreathView::ToggleMeasure,
            Qt::QueuedConnection);
    connect(dialog, &BreathMeasureDialog::selectSubjectRequested, this,
            &BreathView::selectSubjectRequested);
    return dialog;
}

// The conditions are tested from the most basic to the most passing: programme, a check already
// there, the measure dialog, the link. A check that already exists is brought to the front before
// the later tests, so it can still be reached after the link has closed.
void BreathView::OpenDeviceCheck() {
    if (station_.programme() == nullptr) {
        programmeMessage_.Tell(this,
                               "The testing programme is off: the station folder holds no "
                               "usable PROGRAMME.CFG.");
        return;
    }
    if (deviceCheck_ != nullptr) {
        deviceCheck_->raise();
        deviceCheck_->activateWindow();
        return;
    }
    if (measure_.visible()) {
        programmeMessage_.Tell(this, "Close the measure dialog before the device check.");
        return;
    }
    if (!station_.link().IsOpen()) {
        programmeMessage_.Tell(this, "Connect to the analyzer before the device check.");
        return;
    }
    deviceCheck_ = new DeviceCheckDialog(new BreathCheckRunner(station_), this);
    connect(deviceCheck_, &DeviceCheckDialog::checkRecorded, this, &BreathView::checkRecorded);
    deviceCheck_->show();
    deviceCheck_->activateWindow();
}

void BreathView::ToggleMeasure() {
    // Refuses only to open the measure dialog beside a check; one that is already visible may
    // still be toggled away.
    if (deviceCheck_ != nullptr && !measure_.visible()) {
        programmeMessage_.Tell(this, "Close the device check before measuring.");
        return;
    }
    // A false result ends here, so the preview is not scheduled for that call.
    if (!measure_.Toggle([this] { return CreateMeasure(); })) {
        return;
    }
    // The camera picture starts a second after the dialog first shows.
    if (station_.config().settings.useWebCamera != 0) {
        // The dialog can be destroyed during the delay, for instance by CloseStation. The QPointer
        // then reads null and the preview is skipped.
        QPointer<BreathMeasureDialog> dialog = measureDialog();
        QTimer::singleShot(kPreviewStartDelayMs, this, [dialog] {
            if (dialog != nullptr) {
                dialog->StartPreview();
            }
        });
    }
}

QWidget* BreathView::CreateResult() {
    // A factory that returns null is treated like no factory, so the connection below always has a
    // dialog.
    QDialog* dialog = resultFactory_ ? resultFactory_(this) : nullptr;
    if (dialog == nullptr) {
        dialog = new QDialog(this);
        dialog->setWindowTitle(QStringLiteral("Result"));
        dialog->setAccessibleName(QStringLiteral("Result"));
    }
    // Exit and Escape hide it through the view's command, once the dialog's own
    // event is over.
    connect(dialog, &QDialog::finished, this, &BreathView::ToggleResult, Qt::QueuedConnection);
    return dialog;
}

void BreathView::ToggleResult() {
    result_.Toggle([this] { return CreateResult(); });
}

void BreathView::OpenSetting() {
    auto* dialog = new BreathSettingDialog(station_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    TakeKeyboard(*dialog);
}

void BreathView::OpenAbout() {
    CreateAboutBox(this)->open();
}

// The slot is given the question and its answer handler; any answer but Yes leaves the port and
// the window alone.
void BreathView::AskExit() {
    exitQuestion_.Tell(this, "Exit this program ?", MessageButtons::YesNo,
                       [this](MessageAnswer answer) {
                           if (answer != MessageAnswer::Yes) {
                               return;
                           }
                           // Closing the port here means that CloseStation later finds it closed
                           // and does not note a second disconnection.
                           if (station_.link().IsOpen()) {
                               station_.link().Close();
                               station_.NoteEvent(EventKind::Disconnected, "the port closed");
                           }
                           // Queued so that the window closes after this answer handler has
                           // returned, not from inside it.
                           QMetaObject::invokeMethod(window(), "close", Qt::QueuedConnection);
                       });
}

// Runs from the destructor and may have run before that, so the port is tested first and the
// disconnection is noted only when there was a link to close. The dialogs are destroyed last,
// while the station they refer to still exists.
void BreathView::CloseStation() {
    // The poll exists only if the reader opened; setting it not idle holds for the rest of the
    // closing.
    if (cardPoll_ != nullptr) {
        cardPoll_->SetIdle(false);
    }
    if (station_.link().IsOpen()) {
        station_.link().Close();
        station_.NoteEvent(EventKind::Disconnected, "the port closed");
    }
    // A test the disk refused earlier gets its last chance; a failure is logged with its cause.
    station_.FlushPendingTests();
    measure_.Destroy();
    result_.Destroy();
}

void BreathView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Filled first because the widget is marked opaque; without a readable logo this plain colour
    // is the whole picture.
    painter.fillRect(rect(), kBackground);
    // Read on every paint, so a logo put in place later shows at once.
    const QImage logo(QString::fromStdString(station_.resourceFolder() + "breathlogo.bmp"));
    if (logo.isNull()) {
        return;
    }
    // Centres the logo at its own size: a width of 1920 and a logo of 800 give x = 560. A logo
    // larger than the view gets a negative offset and is cropped on both sides.
    painter.drawImage((width() - logo.width()) / 2, (height() - logo.height()) / 2, logo);
}

void BreathView::contextMenuEvent(QContextMenuEvent* event) {
    // popup returns at once, unlike exec, so no nested event loop runs while the menu is open.
    contextMenu_->popup(event->globalPos());
}
