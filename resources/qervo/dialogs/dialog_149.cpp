// Dialog 149, "Measure": the subject, the analyzer's state marks, the result,
// the test buttons, the camera preview and the subject's stored tests.
#include "common/controls/dialog_builder.h"

namespace {

// Describes the measuring window as rows of id, kind, caption and rectangle, and the template
// below publishes them as dialog 149. The ids are written as plain numbers, so code that handles a
// control must use the same value. Captions don't identify controls: 1211 and 1212 both say
// "Button1".
constexpr DialogControl kMeasureControls[] = {
    {-1, ControlKind::GroupBox, "Index", 7, 3, 117, 51},
    {-1, ControlKind::Label, " ID", 10, 22, 18, 12},
    {1369, ControlKind::EditComboBox, "", 34, 22, 82, 44},
    {-1, ControlKind::Label, " Name", 10, 37, 21, 12},
    {1235, ControlKind::FramedLabel, "", 34, 37, 82, 12},
    {-1, ControlKind::GroupBox, "State", 133, 3, 99, 51},
    {1001, ControlKind::CheckBox, "Ready", 141, 14, 36, 10},
    {1002, ControlKind::CheckBox, "Blowing", 141, 24, 44, 10},
    {1003, ControlKind::CheckBox, "Analyzing", 141, 34, 52, 10},
    {1004, ControlKind::CheckBox, "Completion", 141, 43, 56, 10},
    {-1, ControlKind::GroupBox, "Result", 7, 55, 225, 52},
    {1213, ControlKind::TextButton, "Button3", 16, 68, 176, 34},
    {1211, ControlKind::TextButton, "Button1", 194, 82, 36, 14},
    {1212, ControlKind::ImageButton, "Button1", 246, 7, 67, 22},
    {1370, ControlKind::ImageButton, "Fast start", 246, 32, 67, 22},
    {1371, ControlKind::ImageButton, "Stop", 246, 57, 67, 22},
    {1216, ControlKind::ImageButton, "ok", 246, 82, 67, 22},
    {1365, ControlKind::BlackFrame, "", 7, 111, 305, 225},
    {1353, ControlKind::ListView, "", 336, 0, 281, 359},
};

}  // namespace

// A const object at namespace scope is local to its source file by default. This declaration gives
// the definition below external linkage, so other files can refer to it.
extern const DialogTemplate kDialog149;
// The list fills the full height of 359 and ends at 336 + 281 = 617 of 623 across.
const DialogTemplate kDialog149{149, "Measure", 623, 359, kMeasureControls};
