#pragma once
// What assistive tools read of the stations' combo boxes and labels, where
// Qt's own interfaces fall short on Linux:
// - a combo box is named by its accessible name (what it is, "Subject ID"),
//   its value is the item shown, and each item can be chosen (its action
//   Press makes it the current item, as a click in the list does);
// - a label given an accessible name (what it is, "Subject name") shows its
//   text as its value and through the text interface (what the Linux
//   accessibility bus carries), so the name never hides what it shows.
// Installed once for the process; every combo box and label made afterwards
// uses them. The dialog builder and the picture toolbar install them.
class QWidget;
void InstallAccessibleControls();

// `widget` (a button drawn only to keep a picture strip's places) is left out
// of what assistive tools read: its interface says it is not there.
void HideFromAssistiveTools(QWidget& widget);
