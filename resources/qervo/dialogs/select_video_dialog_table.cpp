// Dialog 166, "IDD_DIALOG_SELECT_VIDEO": the live pictures of cameras 0 and 1
// side by side, a radio button for each and Select.
#include <array>

#include "resources/qervo/dialogs/select_video_dialog_table.h"

namespace {
constexpr std::array kSelectVideoControls{
    DialogControl{kFirstVideoPicture, ControlKind::BlackFrame, "", 7, 7, 163, 108},
    DialogControl{kSecondVideoPicture, ControlKind::BlackFrame, "", 213, 7, 163, 108},
    DialogControl{-1, ControlKind::GroupBox, "", 30, 116, 302, 22},
    DialogControl{kFirstVideoRadio, ControlKind::RadioButton, "Video1", 62, 125, 85, 10},
    DialogControl{kSecondVideoRadio, ControlKind::RadioButton, "Video2", 275, 124, 50, 10},
    DialogControl{kSelectButton, ControlKind::PushButton, "Select", 166, 162, 50, 14},
};
}  // namespace

const DialogTemplate kSelectVideoDialogTable{166, "IDD_DIALOG_SELECT_VIDEO", 383, 183,
                                             kSelectVideoControls};
