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
