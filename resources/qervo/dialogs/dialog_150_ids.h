#pragma once
// Control ids of dialog 150, "Setting": the table and the dialog share these names.
inline constexpr int kSettingOkButton = 1;
inline constexpr int kSettingExitButton = 2;
inline constexpr int kSettingPortCombo = 1334;
inline constexpr int kSettingWebCamCheck = 1001;
inline constexpr int kSettingUsbSearchCheck = 1002;
inline constexpr int kSettingSoundCheck = 1003;
