#pragma once
// The walk an assistive tool makes over a window: its controls that take input
// (buttons, edit fields, combo boxes, spin boxes and date pickers, lists), each
// read through the accessibility interface. A part of another control (a combo
// box's edit field, a list's corner button) is read through its owner.
#include <QStringList>

class QWidget;

// Controls of `window` that take input and have no accessible name of their
// own, or none that the accessibility interface reports; each as
// "<window title> <object name> (<class>)".
QStringList UnnamedControls(QWidget& window);

// Lists of `window` that keep the keyboard: Tab pressed in a list with rows
// must move on to the next control. The window is shown and made active for
// the check.
QStringList ListsTrappingTab(QWidget& window);

// Combo boxes of `window` whose items cannot be chosen through the
// accessibility interface: each item's action must make it the current item.
QStringList UnchoosableComboItems(QWidget& window);

// Labels of `window` whose accessible name hides the text they show: the
// text must be the label's name or its value.
QStringList LabelsHidingTheirText(QWidget& window);
