#pragma once
// The Breath station's program: BREATH.CFG in the current folder, then the
// maximized main window.

#include <functional>
#include <string>
#include <vector>

class BreathMainWindow;

// The main window's start: `toTell` (the start's messages) told one after the
// other over the still hidden window, then its first update with its own
// messages and questions, then the window shown over the whole screen. The
// event loop runs throughout: each step follows the answer to the one before.
void StartMainWindow(BreathMainWindow& frame, std::vector<std::string> toTell);

// The whole program: the application, the configuration, the main window and
// its first update, the event loop. `onIdle`, when given, runs once the event
// loop has handled everything the start left pending (start-up timing).
int RunBreathStation(int argc, char** argv, std::function<void()> onIdle = {});
