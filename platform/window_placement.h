#pragma once
// How the stations' windows take the screen and the keyboard, with or without
// a window manager. On a desktop the window manager maximizes the main window
// and gives a new window the keyboard; on a bare X server (a kiosk) nothing
// else does it.
class QWidget;

// Shows the main window over the whole available area of its screen, and
// maximized where a window manager is there to do it.
void ShowCoveringTheScreen(QWidget& mainWindow);

// A window that a command opens takes the keyboard at once: brought to the
// front and made the active window, so the keys stop reaching the main window;
// once hidden, it gives the keyboard back to the window it was opened over
// (or, that gone, to the box or dialog still open, else the main window).
// Every message box does so (OpenMessage), and from the first call on so does
// every modal dialog and box the toolkit opens itself; and while a box or a
// modal dialog blocks a window, a click that gives that window the keyboard
// hands it on to the box.
void TakeKeyboard(QWidget& window);
