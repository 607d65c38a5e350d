// Dialog 150, "Setting": the analyzer's port and three switches.
#include <array>

#include "resources/qervo/dialogs/setting_dialog_table.h"

namespace {
// Describes the settings window as rows of id, kind, caption and rectangle, joined to the dialog's
// number and size by the template below. The USB search switch sits inside the COM port frame, the
// other two below it. The port combo's height of 42 includes its dropped list, so it overlaps that
// switch at 41.
constexpr std::array kSettingControls{
    DialogControl{kSettingOkButton, ControlKind::ImageButton, "OK", 164, 8, 42, 33},
    DialogControl{kSettingExitButton, ControlKind::ImageButton, "Exit", 164, 43, 42, 33},
    DialogControl{-1, ControlKind::GroupBox, "COM port", 11, 10, 140, 52},
    DialogControl{-1, ControlKind::CentredLabel, "Port", 14, 23, 23, 13},
    DialogControl{kSettingPortCombo, ControlKind::EditComboBox, "", 45, 24, 69, 42},
    DialogControl{kSettingUsbSearchCheck, ControlKind::CheckBox, "USB Auto Search", 17, 41, 83, 10},
    DialogControl{kSettingWebCamCheck, ControlKind::CheckBox, "Web CAM", 14, 67, 46, 10},
    DialogControl{kSettingSoundCheck, ControlKind::CheckBox, "Sound", 87, 67, 36, 10},
};
}  // namespace

// The lowest controls, the two check boxes, end at 67 + 10 = 77 of 84.
const DialogTemplate kSettingDialogTable{150, "Setting", 216, 84, kSettingControls};
