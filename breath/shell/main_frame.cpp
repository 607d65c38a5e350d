#include "breath/shell/main_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

#include "breath/shell/breath_commands.h"
#include "breath/shell/breath_view.h"
#include "common/controls/accessible_controls.h"
#include "common/controls/toolbar.h"
#include "platform/command_event.h"
#include "platform/resources.h"

namespace {

constexpr const char* kTitle = "Breath";
constexpr int kFrameIcon = 128;
constexpr int kNormalStrip = 130;
constexpr int kHotStrip = 131;
constexpr int kDisabledStrip = 132;

struct ToolButton {
    int command;
    const char* toolTip;
    const char* statusText;
    QKeyCombination key;  // works anywhere in the main window
};
constexpr ToolButton kCommandButtons[] = {
    {kBreathRegistrationCommand, "Registration", "Register/View/Edit membership", Qt::Key_F5},
    {kBreathMeasureCommand, "Measure", "Measure alchool level", Qt::Key_F6},
    {kBreathResultCommand, "Result", "View measure result", Qt::Key_F7},
    {kBreathSettingCommand, "Setting", "Work option setting", Qt::Key_F8},
    {kBreathBackupCommand, "Backup", "Data backup",
     QKeyCombination(Qt::ControlModifier, Qt::Key_B)},
    {kBreathExitCommand, "Exit", "Program exit", QKeyCombination(Qt::ControlModifier, Qt::Key_Q)},
};
// After the separator: buttons with no handler, which therefore stay greyed.
constexpr int kIdleButtons[] = {kBreathUnhandledCommandA, kBreathUnhandledCommandB};

constexpr const char* kIndicatorTexts[] = {"CAP", "NUM", "SCRL"};

}  // namespace

CBreathFrame::CBreathFrame(BreathStation& station, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kTitle);
    setWindowIcon(LoadIconResource(kFrameIcon));
    view_ = new CBreathView(station, this);
    setCentralWidget(view_);
    CreateToolBar();
    CreateStatusBar();
    setMenuBar(nullptr);
}

CBreathFrame::~CBreathFrame() {
    // The view lets go of the port and its dialogs while the frame is whole.
    delete view_;
    view_ = nullptr;
}

void CBreathFrame::CreateToolBar() {
    toolBar_ = new PictureToolBar(this);
    toolBar_->setObjectName("mainToolBar");
    toolBar_->setAccessibleName(QStringLiteral("Station commands"));
    for (const ToolButton& button : kCommandButtons) {
        QAction* action = toolBar_->AddCommandButton(button.command, button.toolTip);
        action->setShortcut(QKeySequence(button.key));
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        // The tool tip and the status help name the key.
        const QString key =
            QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText) + ')';
        action->setToolTip(QString::fromLatin1(button.toolTip) + key);
        action->setStatusTip(QString::fromLatin1(button.statusText) + key);
        if (QWidget* widget = toolBar_->widgetForAction(action)) {
            widget->setAccessibleName(button.toolTip);
            widget->setAccessibleDescription(button.statusText);
        }
    }
    toolBar_->addSeparator();
    for (int command : kIdleButtons) {
        QAction* action = toolBar_->AddCommandButton(command, QString());
        action->setEnabled(false);
        if (QWidget* button = toolBar_->widgetForAction(action)) {
            button->setAccessibleName(QStringLiteral("Unused command %1").arg(command));
            // Drawn to keep the strip's places; nothing for assistive tools.
            HideFromAssistiveTools(*button);
        }
    }
    toolBar_->setMovable(true);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    connect(toolBar_, &PictureToolBar::CommandClicked, this,
            [this](int command) { SendCommand(view_, command); });
    toolBar_->SetImages(kNormalStrip, kHotStrip, kDisabledStrip);
}

void CBreathFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setAccessibleName(QStringLiteral("Status bar"));
    for (const char* text : kIndicatorTexts) {
        auto* indicator = new QLabel(text, bar);
        indicator->setObjectName(QString("indicator") + text);
        indicator->setFrameShape(QFrame::Panel);
        indicator->setFrameShadow(QFrame::Sunken);
        indicator->setAlignment(Qt::AlignCenter);
        indicator->setAccessibleName(QString(text) + " lock indicator");
        // The lock states are not known here: the indicators stay greyed.
        indicator->setEnabled(false);
        bar->addPermanentWidget(indicator);
    }
}

void CBreathFrame::closeEvent(QCloseEvent* event) {
    view_->CloseStation();
    event->accept();
}
