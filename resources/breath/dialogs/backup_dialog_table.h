#pragma once
// Dialog 178, "Backup": the data file's name, size and duration, and the
// Backup and Exit buttons.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kBreathBackupDialogTable;

enum BreathBackupControl {
    kBreathBackupExitButton = 1,
    kBreathBackupBackupButton = 1005,
    kBreathBackupNameText = 1013,
    kBreathBackupSizeText = 1014,
    kBreathBackupDurationText = 1015,
};
