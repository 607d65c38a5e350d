#pragma once
// Command ids of the Breath main view (toolbar buttons and posted commands).

inline constexpr int kBreathUnhandledCommandA = 32771;  // on the toolbar, no handler: greyed
inline constexpr int kBreathUnhandledCommandB = 32772;
inline constexpr int kBreathRegistrationCommand = 32773;
inline constexpr int kBreathMeasureCommand = 32774;
inline constexpr int kBreathResultCommand = 32775;
inline constexpr int kBreathSettingCommand = 32776;
inline constexpr int kBreathBackupCommand = 32777;
inline constexpr int kBreathExitCommand = 32778;
inline constexpr int kBreathAboutCommand = 57664;
