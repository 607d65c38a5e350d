// Dialog 178, "Backup": the data file's name, size and duration, and the
// Backup and Exit buttons.
#include "resources/breath/dialogs/backup_dialog_table.h"

#include <array>

namespace {
// Controls with ID -1 are fixed captions; the others carry named IDs. Text rows sit 15 units
// apart, and the values start at 60, clear of the captions ending at 55. The right button ends at
// 211 + 44 = 255, level with the group box's edge at 7 + 248.
constexpr std::array kBackupControls{
    DialogControl{-1, ControlKind::GroupBox, "Data file information", 7, 5, 248, 62},
    DialogControl{-1, ControlKind::Label, "Name", 15, 19, 40, 10},
    DialogControl{kBreathBackupNameText, ControlKind::Label, "Static", 60, 19, 188, 10},
    DialogControl{-1, ControlKind::Label, "Size", 15, 34, 40, 10},
    DialogControl{kBreathBackupSizeText, ControlKind::Label, "Static", 60, 34, 188, 10},
    DialogControl{-1, ControlKind::Label, "Duration", 15, 49, 40, 10},
    DialogControl{kBreathBackupDurationText, ControlKind::Label, "Static", 60, 49, 188, 10},
    DialogControl{kBreathBackupBackupButton, ControlKind::ImageButton, "", 163, 70, 44, 50},
    DialogControl{kBreathBackupExitButton, ControlKind::ImageButton, "", 211, 70, 44, 50},
};
}  // namespace

// Width 262 leaves 7 units right of the group box, matching its left margin.
const DialogTemplate kBreathBackupDialogTable{178, "Backup", 262, 124, kBackupControls};
