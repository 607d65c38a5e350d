/*
 * Builds the station's main window around a single view and passes operator commands, device
 * reports and close requests on to it. One table of commands yields the main toolbar's buttons,
 * which are found again later by the number kept as their action's data. The constructor's order
 * matters: the view must exist before actions connect to it, and the toolbar before its buttons
 * are searched. The status bar's programme text is polled each second, while the central label
 * follows a signal. Closing goes through the view's save, which may answer at once or only after
 * the operator has replied.
 */
#include "qervo/shell/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "common/controls/lock_indicators.h"
#include "common/controls/station_commands.h"
#include "common/controls/toolbar.h"
#include "platform/device_monitor.h"
#include "platform/resources.h"
#include "qervo/analyzer/wire_protocol.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/window_title.h"
#include "qervo/station/station_context.h"

namespace {
constexpr const char* kApplicationTitle = "QERVO";
constexpr int kMainFrameIcon = 128;

// The toolbar's picture strips: the look at creation, after a disconnect, linked.
constexpr int kStripColour = 130;
constexpr int kStripConnectGreyed = 132;
constexpr int kStripDisconnectGreyed = 131;

// The station's commands: the toolbar's buttons in order (0 a separator).
using QervoCommand = ViewCommand<QervoView>;
// Ids other than 0 must be unique, since commandAction returns the first button whose number
// matches. A row with id 0 has null texts and a null handler, so CreateToolBar must skip it before
// making an action.
constexpr QervoCommand kStationCommands[] = {
    {{kConnectCommand, "connectAction", "Connect", "connect", "Link to the analyzer", Qt::Key_F2},
     &QervoView::Connect},
    {{kDisconnectCommand, "disconnectAction", "Disconnect", "disconnect", "Let go of the analyzer",
      Qt::Key_F3},
     &QervoView::Disconnect},
    {{0, nullptr, nullptr, nullptr, nullptr, {}}, nullptr},
    {{kRegistrationCommand, "registrationAction", "Registration", "registration",
      "Register and delete subjects", Qt::Key_F5},
     &QervoView::OpenRegistration},
    {{kMeasureCommand, "measureAction", "Measure", "measure", "Test a subject's breath",
      Qt::Key_F6},
     &QervoView::OpenMeasurement},
    {{kResultCommand, "resultAction", "Result", "result",
      "Browse, print and export the stored tests", Qt::Key_F7},
     &QervoView::ShowResults},
    {{0, nullptr, nullptr, nullptr, nullptr, {}}, nullptr},
    {{kSettingsCommand, "settingAction", "Setting", "setting", "Change the station's settings",
      Qt::Key_F8},
     &QervoView::Settings},
    {{kPrepareExitCommand, "exitAction", "Exit", "exit", "End the station",
      QKeyCombination(Qt::ControlModifier, Qt::Key_Q)},
     &QervoView::PrepareExit},
};

// Backup has no toolbar button of its own.
constexpr const char* kBackupActionText = "Backup…";
// Starts with a space because it is appended directly to the Settings button's status tip.
constexpr const char* kSettingsBackupHint =
    " (Backup: Ctrl+B, or Backup… on the right mouse button)";
}  // namespace

QervoMainWindow::QervoMainWindow(QervoStation& station, QWidget* parent)
    : QMainWindow(parent), doc_(new WindowTitle(this)), station_(station) {
    view_ = new QervoView(station, *this, *doc_, this);
    setCentralWidget(view_);
    CreateToolBar();
    CreateStatusBar();
    CreateBackupAction();
    CreateProgrammeParts();
    // The window has no menu.
    setMenuBar(nullptr);
    setWindowIcon(LoadIconResource(kMainFrameIcon));
    setAcceptDrops(true);
    deviceChangeFlag_ = 0;
    // The report is only noted here; the view's watchdog reads and clears the flag, so several
    // reports between two ticks count as one.
    connect(&station_.deviceMonitor(), &DeviceMonitor::devicesChanged, this,
            [this] { deviceChangeFlag_ = 1; });
    connect(doc_, &WindowTitle::titleChanged, this, [this] { UpdateTitle(); });
    // The window closes once the Exit that asked for it is over.
    connect(view_, &QervoView::exitRequested, this, &QWidget::close, Qt::QueuedConnection);
    // The signal covers later changes only, so the first title is set by hand.
    UpdateTitle();
}

DeviceMonitor& QervoMainWindow::deviceMonitor() const {
    return station_.deviceMonitor();
}

QervoMainWindow::~QervoMainWindow() {
    // The view goes first, while the frame it reports to is still whole.
    delete view_;
    // A deleted child leaves its parent's child list, so the base class does not delete the view a
    // second time.
    view_ = nullptr;
}

void QervoMainWindow::CreateToolBar() {
    toolBar_ = new PictureToolBar(this);
    toolBar_->setObjectName("mainToolBar");
    toolBar_->setAccessibleName("Station commands");
    for (const QervoCommand& row : kStationCommands) {
        if (row.command.id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        toolBar_->AddActionButton(MakeCommandAction(*this, *view_, row),
                                  QString::fromLatin1(row.command.text));
    }
    // Docked at the top with a gripper; it may be docked on every side.
    toolBar_->setMovable(true);
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    toolBar_->SetImages(kStripColour, kStripDisconnectGreyed, kStripConnectGreyed);
    // connectedLook_ is still false at this point, so Disconnect is the button that starts out
    // described as greyed.
    DescribeGreyedButton();
}

// Searches the toolbar's buttons first. Device check and Backup are not among them and are
// answered from their own members, which for Device check is null while the programme is off.
QAction* QervoMainWindow::commandAction(int commandId) const {
    for (QAction* action : toolBar_->CommandButtons()) {
        if (action->data().toInt() == commandId) {
            return action;
        }
    }
    if (commandId == kDeviceCheckCommand) {
        return deviceCheckAction_;
    }
    return commandId == kBackupCommand ? backupAction_ : nullptr;
}

void QervoMainWindow::CreateBackupAction() {
    // No toolbar button opens the backup: Ctrl+B anywhere in the window, or
    // Backup… in the context menu of the view, the toolbar or the status bar.
    backupAction_ = new QAction(QString::fromUtf8(kBackupActionText), this);
    backupAction_->setObjectName("backupAction");
    backupAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    backupAction_->setShortcutContext(Qt::WindowShortcut);
    backupAction_->setStatusTip(QStringLiteral("Move the data and the photos to another folder"));
    connect(backupAction_, &QAction::triggered, view_, &QervoView::OpenBackup);
    // A shortcut works only while its action belongs to a widget; adding it to the window lets
    // Ctrl+B work wherever the focus is inside it.
    addAction(backupAction_);
    for (QWidget* part : {static_cast<QWidget*>(view_), static_cast<QWidget*>(statusBar())}) {
        part->addAction(backupAction_);
        // With this policy Qt builds the context menu from the widget's own actions, so the view
        // and the status bar need no menu code. The toolbar's menu comes from createPopupMenu
        // instead.
        part->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    // The Settings button's flyby help tells where the backup is.
    for (QAction* button : toolBar_->CommandButtons()) {
        if (button->data().toInt() == kSettingsCommand) {
            // Appends to the tip already there, so running this method twice would show the hint
            // twice.
            button->setStatusTip(button->statusTip() + QString::fromUtf8(kSettingsBackupHint));
        }
    }
}

QMenu* QervoMainWindow::createPopupMenu() {
    QMenu* menu = QMainWindow::createPopupMenu();
    // QMainWindow returns null when it has no toolbar or dock widget to list; a new menu keeps
    // Backup reachable even then.
    if (menu == nullptr) {
        menu = new QMenu(this);
    }
    menu->addSeparator();
    menu->addAction(backupAction_);
    return menu;
}

void QervoMainWindow::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    AddLockIndicators(*bar);
    CreateCentralStatus();
}

void QervoMainWindow::CreateCentralStatus() {
    // Shown only where a central database is configured (or its settings are wrong).
    CentralShipper* central = station_.central();
    // No shipper and no cause means that nothing is configured, so no label is made. No shipper
    // but a cause gives a label whose text stays fixed.
    if (central == nullptr && station_.centralOff().cause.empty()) {
        return;
    }
    auto* label = new QLabel(statusBar());
    label->setObjectName("centralStatus");
    label->setAccessibleName("Central results");
    auto show = [label](const CentralState& state) {
        const QString text = CentralStatusText(state);
        label->setText(text);
        label->setAccessibleDescription(text);
    };
    show(central != nullptr ? central->state() : station_.centralOff());
    if (central != nullptr) {
        // The label is the connection's context, so the connection ends with it and the lambda
        // never runs on a deleted label.
        connect(central, &CentralShipper::stateChanged, label, show);
    }
    statusBar()->insertPermanentWidget(0, label);
}

void QervoMainWindow::CreateProgrammeParts() {
    // Looked at once, during construction: without a programme the action and the label stay null
    // for the window's whole life.
    if (station_.programme() == nullptr) {
        return;  // no programme: the window is as it always was
    }
    const StationCommand command{kDeviceCheckCommand,
                                 "deviceCheckAction",
                                 "Device check",
                                 "device check",
                                 "Check the analyzer against a reference (technician)",
                                 Qt::Key_F9};
    deviceCheckAction_ = MakeCommandAction(*this, command);
    connect(deviceCheckAction_, &QAction::triggered, view_, &QervoView::OpenDeviceCheck);
    auto* bar = new QToolBar(QStringLiteral("Testing programme"), this);
    bar->setObjectName("programmeToolBar");
    bar->setAccessibleName(QStringLiteral("Testing programme"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(deviceCheckAction_);
    addToolBar(Qt::TopToolBarArea, bar);

    programmeStatus_ = new QLabel(statusBar());
    programmeStatus_->setObjectName("programmeStatus");
    programmeStatus_->setAccessibleName(QStringLiteral("Testing programme"));
    // Left to itself QLabel guesses whether a text is rich text; plain text shows any markup
    // characters in a notice as they are.
    programmeStatus_->setTextFormat(Qt::PlainText);
    // Index 0 puts this label to the left of the central one, which was inserted earlier, and the
    // stretch of 1 gives it the spare width.
    statusBar()->insertPermanentWidget(0, programmeStatus_, 1);
    auto* tick = new QTimer(programmeStatus_);
    tick->setInterval(1000);
    // The countdowns move with time alone, without a signal, so the text is rebuilt every second;
    // programmeChanged shows other changes without waiting for the tick.
    connect(tick, &QTimer::timeout, this, &QervoMainWindow::ShowProgrammeStatus);
    tick->start();
    connect(&station_, &QervoStation::programmeChanged, this,
            &QervoMainWindow::ShowProgrammeStatus);
    ShowProgrammeStatus();
}

// Joins the device's part and one notice for each open case. Linked with two open cases it reads
// "status  |  notice  |  notice"; unlinked with none, just "Testing programme on".
void QervoMainWindow::ShowProgrammeStatus() {
    const Programme* programme = station_.programme();
    if (programme == nullptr || programmeStatus_ == nullptr) {
        return;
    }
    QStringList parts;
    if (station_.link().connected()) {
        parts << QString::fromStdString(programme->StatusOf(station_.AnalyzerIdentity()).text);
    } else {
        parts << QStringLiteral("Testing programme on");
    }
    for (const ProgrammeCase* open : programme->OpenCases()) {
        parts << QString::fromStdString(programme->CaseNoticeWithCountdown(open->subjectId));
    }
    const QString text = parts.join(QStringLiteral("  |  "));
    // An unchanged text is not set again, so a tick that brings nothing new leaves the label and
    // its accessible description alone.
    if (programmeStatus_->text() != text) {
        programmeStatus_->setText(text);
        programmeStatus_->setAccessibleDescription(text);
    }
}

void QervoMainWindow::ShowConnectedLook() {
    toolBar_->SetImages(kStripConnectGreyed, kStripConnectGreyed, kStripConnectGreyed);
    toolBar_->update();
    // Must be set before DescribeGreyedButton, which reads it to choose the button and the reason.
    connectedLook_ = true;
    DescribeGreyedButton();
}

void QervoMainWindow::ShowDisconnectedLook() {
    toolBar_->SetImages(kStripColour, kStripColour, kStripColour);
    toolBar_->update();
    connectedLook_ = false;
    DescribeGreyedButton();
}

// The looks draw one of Connect and Disconnect greyed while both stay
// enabled: assistive tools are told which one, and why.
void QervoMainWindow::DescribeGreyedButton() {
    // Each pair holds a command and the look in which its button counts as greyed: true for
    // linked, false for not linked.
    const std::pair<int, bool> greyedWhenLinked[] = {{kConnectCommand, true},
                                                     {kDisconnectCommand, false}};
    for (const auto& [command, greyedLinked] : greyedWhenLinked) {
        QWidget* button = toolBar_->widgetForAction(commandAction(command));
        if (button == nullptr) {
            continue;
        }
        // When linked, Connect compares true with true and is described as greyed; Disconnect
        // compares false with true and gets an empty text, which clears the earlier one.
        const bool greyed = greyedLinked == connectedLook_;
        button->setAccessibleDescription(
            !greyed          ? QString()
            : connectedLook_ ? QStringLiteral("Drawn greyed: the analyzer is linked")
                             : QStringLiteral("Drawn greyed: no analyzer is linked"));
    }
}

// A document titled "Day" gives "Day - QERVO"; an empty title gives "QERVO" without the dash.
void QervoMainWindow::UpdateTitle() {
    setWindowTitle(doc_->title().isEmpty() ? QString(kApplicationTitle)
                                           : doc_->title() + " - " + kApplicationTitle);
}

void QervoMainWindow::OpenDocumentFile(const QString& path) {
    doc_->OpenDocumentFile(path);
    view_->OnInitialUpdate();
}

void QervoMainWindow::closeEvent(QCloseEvent* event) {
    // A result only in memory never ends with the station: while it cannot be
    // written the operator is asked, and the close goes on once it is.
    if (exitSave_ == ExitSave::Asking) {
        // The question is already open, so another close request is dropped instead of asking a
        // second time.
        event->ignore();
        return;
    }
    // Both marks are set before the call because the view may answer inside it; set afterwards,
    // they would overwrite that answer.
    exitSave_ = ExitSave::Asking;
    inCloseEvent_ = true;
    view_->SaveBeforeExit([this](bool saved) {
        // A failed save goes back to None, so the operator can try to close again later.
        exitSave_ = saved ? ExitSave::Saved : ExitSave::None;
        // An answer given inside the call is picked up by the code below. A late one finds its
        // event already ignored, so close() starts a new one, which asks the view again.
        if (saved && !inCloseEvent_) {
            close();  // written once the operator answered: the close asked for goes on
        }
    });
    inCloseEvent_ = false;
    // Covers both a refused save and an answer still to come; either way the window stays open and
    // the analyzer linked.
    if (exitSave_ != ExitSave::Saved) {
        event->ignore();
        return;
    }
    // Reset so that the next close starts with a new save and not with this answer.
    exitSave_ = ExitSave::None;
    station_.link().LetGoAtExit();
    event->accept();
}

void QervoMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts URLs of any kind; whether one is a local file is decided at the drop.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void QervoMainWindow::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        // Only the first local file is opened: for a web link followed by two files, the link is
        // passed over and the second file ignored.
        if (url.isLocalFile()) {
            OpenDocumentFile(url.toLocalFile());
            event->acceptProposedAction();
            return;
        }
    }
}
