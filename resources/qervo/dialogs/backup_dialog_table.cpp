// Dialog 156, "Backup": the data file and its period, the photo folder, and
// the Backup and ok buttons.
#include "resources/qervo/dialogs/backup_dialog_table.h"

namespace {

constexpr DialogControl kBackupControls[] = {
    {-1, ControlKind::GroupBox, "Data file information", 7, 6, 268, 54},
    {-1, ControlKind::Label, "Name", 21, 24, 30, 8},
    {kBackupDataFileEdit, ControlKind::Edit, "", 57, 24, 212, 12},
    {-1, ControlKind::Label, "Duration", 20, 40, 34, 8},
    {kBackupPeriodLabel, ControlKind::Label, "", 57, 38, 104, 13},
    {-1, ControlKind::GroupBox, "Picture file main folder information", 7, 65, 268, 33},
    {-1, ControlKind::Label, "Name", 21, 79, 30, 8},
    {kBackupPhotoFolderEdit, ControlKind::Edit, "", 57, 77, 212, 12},
    {kBackupButton, ControlKind::ImageButton, "Backup", 182, 109, 42, 34},
    {kBackupOkButton, ControlKind::ImageButton, "ok", 234, 109, 42, 34},
};

}  // namespace

const DialogTemplate kBackupDialogTable{156, "Backup", 288, 152, kBackupControls};
