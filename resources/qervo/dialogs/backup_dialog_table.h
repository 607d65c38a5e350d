#pragma once
// Dialog 156, "Backup": its table and the control ids the table and the dialog share.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kBackupDialogTable;

enum BackupControl {
    kBackupDataFileEdit = 1091,
    kBackupPeriodLabel = 1231,
    kBackupPhotoFolderEdit = 1092,
    kBackupButton = 1211,
    kBackupOkButton = 1212,
};
