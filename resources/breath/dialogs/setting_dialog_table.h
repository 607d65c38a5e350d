#pragma once
// Dialog 171, "Setting": test mode and thresholds, the serial port and speed,
// the camera, card and sound switches.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kBreathSettingDialogTable;

enum BreathSettingControl {
    kBreathSettingOkButton = 1,
    kBreathSettingExitButton = 2,
    kBreathSettingLowEdit = 1003,
    kBreathSettingHighEdit = 1004,
    kBreathSettingPortSearchButton = 1005,
    kBreathSettingWebCamCheck = 1008,
    kBreathSettingCardCheck = 1009,
    kBreathSettingSoundCheck = 1010,
    kBreathSettingModeCombo = 1020,
    kBreathSettingPortCombo = 1025,
    kBreathSettingSpeedCombo = 1026,
};
