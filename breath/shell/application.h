#pragma once
// The Breath station's program: BREATH.CFG in the current folder, then the
// maximized main window.

// The whole program: the application, the configuration, the main window and
// its first update, the event loop.
int RunBreathStation(int argc, char** argv);
