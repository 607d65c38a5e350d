// Dialog 171, "Setting": test mode and thresholds, the serial port and speed,
// the camera, card and sound switches.
#include "resources/breath/dialogs/setting_dialog_table.h"

#include <array>

namespace {
// Describes the settings window as rows of id, kind, caption and rectangle, which the template
// below turns into dialog 171. The captions "0.05~" and "0.05~ 0.3" only show the accepted ranges;
// nothing in the table enforces them, so a change of limits has to be made in the text as well. A
// combo box's height includes its dropped list: the port combo starts at 90 with height 100,
// although the speed combo already follows at 108.
constexpr std::array kSettingControls{
    DialogControl{-1, ControlKind::GroupBox, "Setting", 7, 5, 140, 68},
    DialogControl{-1, ControlKind::Label, "Mode", 14, 19, 30, 10},
    DialogControl{kBreathSettingModeCombo, ControlKind::ComboBox, "", 48, 17, 70, 40},
    DialogControl{-1, ControlKind::Label, "Low", 14, 37, 30, 10},
    DialogControl{kBreathSettingLowEdit, ControlKind::Edit, "", 48, 35, 40, 12},
    DialogControl{-1, ControlKind::Label, "0.05~", 92, 37, 50, 10},
    DialogControl{-1, ControlKind::Label, "Hi", 14, 55, 30, 10},
    DialogControl{kBreathSettingHighEdit, ControlKind::Edit, "", 48, 53, 40, 12},
    DialogControl{-1, ControlKind::Label, "0.05~ 0.3", 92, 55, 52, 10},
    DialogControl{-1, ControlKind::GroupBox, "Serial port", 7, 78, 140, 72},
    DialogControl{-1, ControlKind::Label, "Port", 14, 92, 30, 10},
    DialogControl{kBreathSettingPortCombo, ControlKind::ComboBox, "", 48, 90, 70, 100},
    DialogControl{-1, ControlKind::Label, "Speed", 14, 110, 30, 10},
    DialogControl{kBreathSettingSpeedCombo, ControlKind::ComboBox, "", 48, 108, 70, 100},
    DialogControl{kBreathSettingPortSearchButton, ControlKind::PushButton, "Port search", 48, 128,
                  70, 15},
    DialogControl{kBreathSettingWebCamCheck, ControlKind::CheckBox, "Use Web CAM", 14, 157, 110,
                  10},
    DialogControl{kBreathSettingCardCheck, ControlKind::CheckBox, "Use ID Card System", 14, 171,
                  110, 10},
    DialogControl{kBreathSettingSoundCheck, ControlKind::CheckBox, "Use sound", 14, 185, 110, 10},
    DialogControl{kBreathSettingOkButton, ControlKind::ImageButton, "O.K", 156, 10, 55, 48},
    DialogControl{kBreathSettingExitButton, ControlKind::ImageButton, "Exit", 156, 62, 55, 48},
};
}  // namespace

// The O.K and Exit buttons set the width, 156 + 55 = 211 of 218, and the sound check box sets the
// height, 185 + 10 = 195 of 201.
const DialogTemplate kBreathSettingDialogTable{171, "Setting", 218, 201, kSettingControls};
