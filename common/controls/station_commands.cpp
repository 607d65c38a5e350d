/*
 * Turns a row of a command table into an action owned by the window, with its key shown in both
 * help texts.
 */
#include "common/controls/station_commands.h"

#include <QKeySequence>
#include <QWidget>

QAction* MakeCommandAction(QWidget& window, const StationCommand& command) {
    auto* action = new QAction(QString::fromLatin1(command.text), &window);
    action->setObjectName(QString::fromLatin1(command.name));
    action->setData(command.id);
    action->setShortcut(QKeySequence(command.key));
    action->setShortcutContext(Qt::WindowShortcut);
    // The key is written as the platform shows it: F5 adds " (F5)".
    const QString key =
        QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText) + ')';
    action->setToolTip(QString::fromLatin1(command.toolTip) + key);
    action->setStatusTip(QString::fromLatin1(command.help) + key);
    // Adding the action to the window lets its key work even when no button shows it.
    window.addAction(action);
    return action;
}
