#pragma once
// Command ids of the main view and its dialogs (posted or sent as CommandEvents).

inline constexpr int kConnectCommand = 32788;
inline constexpr int kDisconnectCommand = 32787;
inline constexpr int kRegistrationCommand = 32771;
inline constexpr int kMeasureCommand = 32772;
inline constexpr int kResultCommand = 32773;
inline constexpr int kSettingsCommand = 32774;
inline constexpr int kBackupCommand = 32775;
inline constexpr int kPrepareExitCommand = 32776;
// 32782, Receive-ok, is kReceiveOkCommand in common/serial/serial_variant.h.
inline constexpr int kYearRolloverCommand = 32784;
inline constexpr int kSaveSettingCommand = 32786;
// The measure dialog tells the view that it has closed.
inline constexpr int kMeasureClosedMessage = 1135;
// The frame's exit command.
inline constexpr int kAppExitCommand = 57665;

// The view's link watchdog timer and its period.
inline constexpr int kWatchdogPeriodMs = 1000;
