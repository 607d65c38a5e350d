// Dialog 149, "Measure": the subject, the analyzer's state marks, the result,
// the test buttons, the camera preview and the subject's stored tests.
#include "resources/qervo/dialogs/measure_dialog_table.h"

namespace {

// Describes the measuring window as rows of id, kind, caption and rectangle, using the header's
// ids so that the table and the dialog's code can't drift apart. The four test buttons stand 25
// units apart, 22 high with a gap of 3, so a fifth would start at 107 and run into the preview
// frame at 111. The subject combo's height of 44 includes its dropped list, which is why it
// reaches past the name field at 37.
constexpr DialogControl kMeasureControls[] = {
    {-1, ControlKind::GroupBox, "Index", 7, 3, 117, 51},
    {-1, ControlKind::Label, " ID", 10, 22, 18, 12},
    {kSubjectChoice, ControlKind::EditComboBox, "", 34, 22, 82, 44},
    {-1, ControlKind::Label, " Name", 10, 37, 21, 12},
    {kSubjectName, ControlKind::FramedLabel, "", 34, 37, 82, 12},
    {-1, ControlKind::GroupBox, "State", 133, 3, 99, 51},
    {kReadyMark, ControlKind::CheckBox, "Ready", 141, 14, 36, 10},
    {kBlowingMark, ControlKind::CheckBox, "Blowing", 141, 24, 44, 10},
    {kAnalyzingMark, ControlKind::CheckBox, "Analyzing", 141, 34, 52, 10},
    {kCompletionMark, ControlKind::CheckBox, "Completion", 141, 43, 56, 10},
    {-1, ControlKind::GroupBox, "Result", 7, 55, 225, 52},
    {kResultDisplay, ControlKind::TextButton, "Button3", 16, 68, 176, 34},
    {kUnitDisplay, ControlKind::TextButton, "Button1", 194, 82, 36, 14},
    {kStartButton, ControlKind::ImageButton, "Button1", 246, 7, 67, 22},
    {kFastStartButton, ControlKind::ImageButton, "Fast start", 246, 32, 67, 22},
    {kStopButton, ControlKind::ImageButton, "Stop", 246, 57, 67, 22},
    {kOkButton, ControlKind::ImageButton, "ok", 246, 82, 67, 22},
    {kPreviewFrame, ControlKind::BlackFrame, "", 7, 111, 305, 225},
    {kRecordList, ControlKind::ListView, "", 336, 0, 281, 359},
};

}  // namespace

// The array has static storage, so its rows exist for as long as this template does.
const DialogTemplate kMeasureDialogTable{149, "Measure", 623, 359, kMeasureControls};
