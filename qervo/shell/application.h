#pragma once
// The QERVO station's program: start-up, then the maximized main window.
#include <functional>
#include <memory>

class QervoMainWindow;

class QervoStation;

// Builds the main window (frame, document and view) of `station` and runs the
// view's first update. The window is not shown yet. Expects StationStartup()
// to have run on `station`, which outlives the window.
std::unique_ptr<QervoMainWindow> CreateMainFrame(QervoStation& station);

// Shows `frame` maximized and repaints it; it accepts dropped files.
void ShowMainFrame(QervoMainWindow& frame);

// The whole program: the application, start-up, the main window, the event
// loop. `onIdle`, when given, runs once the event loop has handled everything
// the start left pending (start-up timing).
int RunQervoStation(int argc, char** argv, std::function<void()> onIdle = {});
