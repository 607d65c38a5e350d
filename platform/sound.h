#pragma once
// Sounds played without waiting. A missing file gives the desktop's default
// beep; no audio device means silence, never an error or a wait.
#include <string>

void PlaySoundAsync(const std::string& path);
void DefaultBeep();
