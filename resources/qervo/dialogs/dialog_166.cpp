// Dialog 166, "IDD_DIALOG_SELECT_VIDEO": the live pictures of cameras 0 and 1
// side by side, a radio button for each and Select.
#include <array>

#include "common/controls/dialog_builder.h"

namespace {
constexpr std::array kSelectVideoControls{
    DialogControl{1366, ControlKind::BlackFrame, "", 7, 7, 163, 108},
    DialogControl{1367, ControlKind::BlackFrame, "", 213, 7, 163, 108},
    DialogControl{-1, ControlKind::GroupBox, "", 30, 116, 302, 22},
    DialogControl{1191, ControlKind::RadioButton, "Video1", 62, 125, 85, 10},
    DialogControl{1192, ControlKind::RadioButton, "Video2", 275, 124, 50, 10},
    DialogControl{1368, ControlKind::PushButton, "Select", 166, 162, 50, 14},
};
}  // namespace

extern const DialogTemplate kDialog166{166, "IDD_DIALOG_SELECT_VIDEO", 383, 183,
                                       kSelectVideoControls};
