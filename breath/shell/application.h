#pragma once
// The Breath station's program: BREATH.CFG in the current folder, then the
// maximized main window.

#include <functional>

// The whole program: the application, the configuration, the main window and
// its first update, the event loop. `onIdle`, when given, runs once the event
// loop has handled everything the start left pending (start-up timing).
int RunBreathStation(int argc, char** argv, std::function<void()> onIdle = {});
