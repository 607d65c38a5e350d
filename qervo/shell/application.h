#pragma once
// The QERVO station's program: start-up, then the maximized main window.
#include <memory>

class CMainFrame;

// Builds the main window (frame, document and view) and runs the view's first
// update. The window is not shown yet. Expects StationStartup() to have run.
std::unique_ptr<CMainFrame> CreateMainFrame();

// Shows `frame` maximized and repaints it; it accepts dropped files.
void ShowMainFrame(CMainFrame& frame);

// The whole program: the application, start-up, the main window, the event loop.
int RunQervoStation(int argc, char** argv);
