#pragma once
// Dialog 156, "Backup": its control ids, shared by the table and the dialog.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kDialog156;

inline constexpr int kBackupDataFileEdit = 1091;
inline constexpr int kBackupPeriodLabel = 1231;
inline constexpr int kBackupPhotoFolderEdit = 1092;
inline constexpr int kBackupButton = 1211;
inline constexpr int kBackupOkButton = 1212;
