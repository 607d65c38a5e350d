/*
 * Builds the main window around one BreathView, which carries out the commands the toolbar offers.
 * The constructor creates the view first, because both toolbars connect their actions to it, and
 * then the status bar, which the programme's label joins. The status texts are pushed in by
 * signals from the station, the shipper and the view, and by a one-second timer. The station is
 * held by reference in those handlers, so it must outlive the window. Closing tells the view to
 * close the station; the destructor then removes the view ahead of the other children.
 */
#include "breath/shell/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "breath/shell/breath_view.h"
#include "breath/station/breath_station.h"
#include "common/controls/accessible_controls.h"
#include "common/controls/lock_indicators.h"
#include "common/controls/station_commands.h"
#include "common/controls/toolbar.h"
#include "common/device_check/device_check_dialog.h"
#include "platform/resources.h"

namespace {

// The station's commands: the toolbar's buttons in order.
using BreathCommand = ViewCommand<BreathView>;
// Each row pairs a command's id, object name, texts and key with the BreathView member it runs.
// CreateToolBar walks the rows in order, so moving a row moves its button, and the picture strips
// have to follow the same order.
constexpr BreathCommand kStationCommands[] = {
    {{32773, "registrationAction", "Registration", "Registration", "Register/View/Edit membership",
      Qt::Key_F5},
     &BreathView::registrationRequested},
    {{32774, "measureAction", "Measure", "Measure", "Measure alchool level", Qt::Key_F6},
     &BreathView::ToggleMeasure},
    {{32775, "resultAction", "Result", "Result", "View measure result", Qt::Key_F7},
     &BreathView::ToggleResult},
    {{32776, "settingAction", "Setting", "Setting", "Work option setting", Qt::Key_F8},
     &BreathView::OpenSetting},
    {{32777, "backupAction", "Backup", "Backup", "Data backup",
      QKeyCombination(Qt::ControlModifier, Qt::Key_B)},
     &BreathView::backupRequested},
    {{32778, "exitAction", "Exit", "Exit", "Program exit",
      QKeyCombination(Qt::ControlModifier, Qt::Key_Q)},
     &BreathView::AskExit},
};
constexpr const char* kTitle = "Breath";
constexpr int kFrameIcon = 128;
// The toolbar's picture strips: normal, hot, greyed.
constexpr int kNormalStrip = 130;
constexpr int kHotStrip = 131;
constexpr int kDisabledStrip = 132;

// After the separator: two buttons that do nothing, drawn greyed to keep the
// strip's places.
constexpr int kUnusedButtons = 2;

}  // namespace

BreathMainWindow::BreathMainWindow(BreathStation& station, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kTitle);
    setWindowIcon(LoadIconResource(kFrameIcon));
    // Must come before CreateToolBar and CreateProgrammeParts, which dereference or connect to
    // view_.
    view_ = new BreathView(station, this);
    setCentralWidget(view_);
    CreateToolBar();
    CreateStatusBar(station);
    CreateProgrammeParts(station);
    setMenuBar(nullptr);
}

// Adds the device check command and the programme's status label. With no programme it returns
// before creating anything, so deviceCheckAction_ and programmeStatus_ stay null and no timer
// runs.
void BreathMainWindow::CreateProgrammeParts(BreathStation& station) {
    if (station.programme() == nullptr) {
        return;  // no programme: the window is as it always was
    }
    const StationCommand command{kDeviceCheckCommand,
                                 "deviceCheckAction",
                                 "Device check",
                                 "device check",
                                 "Check the analyzer against a reference (technician)",
                                 Qt::Key_F9};
    deviceCheckAction_ = MakeCommandAction(*this, command);
    connect(deviceCheckAction_, &QAction::triggered, view_, &BreathView::OpenDeviceCheck);
    auto* bar = new QToolBar(QStringLiteral("Testing programme"), this);
    bar->setObjectName("programmeToolBar");
    bar->setAccessibleName(QStringLiteral("Testing programme"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(deviceCheckAction_);
    addToolBar(Qt::TopToolBarArea, bar);

    programmeStatus_ = new QLabel(statusBar());
    programmeStatus_->setObjectName("programmeStatus");
    programmeStatus_->setAccessibleName(QStringLiteral("Testing programme"));
    programmeStatus_->setTextFormat(Qt::PlainText);
    // Position 0 puts the label ahead of the permanent widgets CreateStatusBar added earlier, and
    // stretch 1 lets it take the spare width.
    statusBar()->insertPermanentWidget(0, programmeStatus_, 1);
    // The countdowns and a check coming due change with the clock alone.
    auto* tick = new QTimer(programmeStatus_);
    // The timer is a child of the label it refreshes, so it cannot outlast it.
    tick->setInterval(1000);
    // One handler serves the timer, the station and the view. It refers to the caller's station
    // object, not to this function's parameter, so it stays valid after the return.
    const auto show = [this, &station] { ShowProgrammeStatus(station); };
    connect(tick, &QTimer::timeout, this, show);
    tick->start();
    connect(&station, &BreathStation::programmeChanged, this, show);
    connect(view_, &BreathView::checkRecorded, this, show);
    // Fills the label now; otherwise it would stay blank until the first tick a second later.
    ShowProgrammeStatus(station);
}

// Rebuilds the whole line from the programme on each call and keeps no state of its own. With two
// open cases the line has three parts: the analyzer's status, then one notice for each case, with
// bars between them.
void BreathMainWindow::ShowProgrammeStatus(BreathStation& station) {
    const Programme* programme = station.programme();
    if (programme == nullptr) {
        return;
    }
    QStringList parts;
    parts << QString::fromStdString(programme->StatusOf(station.AnalyzerIdentity()).text);
    for (const ProgrammeCase* open : programme->OpenCases()) {
        parts << QString::fromStdString(programme->CaseNoticeWithCountdown(open->subjectId));
    }
    const QString text = parts.join(QStringLiteral("  |  "));
    // The timer calls this every second, so unchanged text is left alone and assistive tools are
    // not handed the same description again.
    if (programmeStatus_->text() != text) {
        programmeStatus_->setText(text);
        programmeStatus_->setAccessibleDescription(text);
    }
}

// Deleting the view also takes it out of its parent's list of children, so the QMainWindow
// destructor does not delete it a second time.
BreathMainWindow::~BreathMainWindow() {
    // The view lets go of the port and its dialogs while the frame is whole.
    delete view_;
    view_ = nullptr;
}

void BreathMainWindow::CreateToolBar() {
    toolBar_ = new PictureToolBar(this);
    toolBar_->setObjectName("mainToolBar");
    toolBar_->setAccessibleName(QStringLiteral("Station commands"));
    for (const BreathCommand& row : kStationCommands) {
        QAction* action = MakeCommandAction(*this, *view_, row);
        toolBar_->AddActionButton(action, QString::fromLatin1(row.command.text));
        // The button exists only once the action is on the toolbar, so this lookup has to follow
        // AddActionButton.
        if (QWidget* button = toolBar_->widgetForAction(action)) {
            button->setAccessibleDescription(QString::fromLatin1(row.command.help));
        }
    }
    toolBar_->addSeparator();
    // Counting from 1 gives the object names unusedAction1 and unusedAction2.
    for (int unused = 1; unused <= kUnusedButtons; ++unused) {
        auto* action = new QAction(toolBar_);
        action->setObjectName(QStringLiteral("unusedAction%1").arg(unused));
        action->setEnabled(false);
        toolBar_->AddActionButton(action, QStringLiteral("Unused button %1").arg(unused));
        if (QWidget* button = toolBar_->widgetForAction(action)) {
            // Nothing for assistive tools.
            HideFromAssistiveTools(*button);
        }
    }
    toolBar_->setMovable(true);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    toolBar_->SetImages(kNormalStrip, kHotStrip, kDisabledStrip);
}

void BreathMainWindow::CreateStatusBar(BreathStation& station) {
    QStatusBar* bar = statusBar();
    bar->setAccessibleName(QStringLiteral("Status bar"));
    AddLockIndicators(*bar);
    CreateCentralStatus(station);
}

// Three cases: with a shipper the label follows its state; without one but with a cause in
// centralOff, it shows that fixed state; with neither there is no label.
void BreathMainWindow::CreateCentralStatus(BreathStation& station) {
    // Shown only where a central database is configured (or its settings are wrong).
    BreathShipper* central = station.central();
    if (central == nullptr && station.centralOff().cause.empty()) {
        return;
    }
    auto* label = new QLabel(statusBar());
    label->setObjectName("centralStatus");
    label->setAccessibleName("Central results");
    // Captures only the label, which is also the connection's context object, so the updates end
    // when the label is destroyed.
    auto show = [label](const CentralState& state) {
        const QString text = CentralStatusText(state);
        label->setText(text);
        label->setAccessibleDescription(text);
    };
    // The signal reports later changes only, so the present state is shown by hand first.
    show(central != nullptr ? central->state() : station.centralOff());
    if (central != nullptr) {
        connect(central, &StationShipper::stateChanged, label, show);
    }
    statusBar()->insertPermanentWidget(0, label);
}

// The station is closed while the view and window still exist. The event is then accepted in every
// case, so a close cannot be turned down here.
void BreathMainWindow::closeEvent(QCloseEvent* event) {
    view_->CloseStation();
    event->accept();
}
