#pragma once
// The main windows' command table: each command is an action of the window
// with its text, its key (which works anywhere in the window), and a tool tip
// and status help that name the key. The toolbar's buttons, the keys and the
// accessibility interface all trigger the same action.
#include <QAction>
#include <QKeyCombination>

class QWidget;

struct StationCommand {
    int id;               // the command's number, the action's data; 0 in a table: a separator
    const char* name;     // the action's object name
    const char* text;     // the action's text, read by assistive tools
    const char* toolTip;  // the tool tip, before the key
    const char* help;     // the status help, before the key
    QKeyCombination key;
};

// The action of `command`, added to `window`; the caller connects what it runs.
QAction* MakeCommandAction(QWidget& window, const StationCommand& command);

// One row of a station's table: the command and the view's member it runs.
template <class View>
struct ViewCommand {
    StationCommand command;
    void (View::*run)();
};

template <class View>
QAction* MakeCommandAction(QWidget& window, View& view, const ViewCommand<View>& row) {
    QAction* action = MakeCommandAction(window, row.command);
    QObject::connect(action, &QAction::triggered, &view, row.run);
    return action;
}
