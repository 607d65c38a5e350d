#pragma once
// Dialog 150, "Setting": its table and the control ids the table and the dialog share.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kSettingDialogTable;

inline constexpr int kSettingOkButton = 1;
inline constexpr int kSettingExitButton = 2;
inline constexpr int kSettingPortCombo = 1334;
inline constexpr int kSettingWebCamCheck = 1001;
inline constexpr int kSettingUsbSearchCheck = 1002;
inline constexpr int kSettingSoundCheck = 1003;
