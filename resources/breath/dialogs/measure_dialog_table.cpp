// Dialog 197, "Measure": the subject, the analyzer's state, the settings in
// force, the large result display, the camera picture and the test list.
#include "resources/breath/dialogs/measure_dialog_table.h"

#include <array>

namespace {
// Lays out the measuring window as one row per control: id, kind, caption, left, top, width and
// height. Rows with id -1 are frames and fixed captions, which share that number and so can't be
// told apart by id; the others take their ids from the header, which is how the dialog's code can
// refer to the same controls. The template below binds the array to the dialog's number, title and
// size. Each row spells out DialogControl because std::array deduces its element type and its
// length from the rows, so adding a row needs no count changed.
constexpr std::array kMeasureControls{
    DialogControl{-1, ControlKind::GroupBox, "Index", 7, 3, 150, 50},
    DialogControl{-1, ControlKind::Label, " ID", 12, 17, 26, 10},
    DialogControl{kBreathMeasureIdEdit, ControlKind::Edit, "", 40, 15, 80, 12},
    DialogControl{-1, ControlKind::Label, " Name", 12, 34, 26, 10},
    DialogControl{kBreathMeasureNameEdit, ControlKind::Edit, "", 40, 32, 80, 12},
    DialogControl{kBreathMeasureSelectButton, ControlKind::ImageButton, "", 124, 13, 29, 34},
    DialogControl{-1, ControlKind::GroupBox, "Setting", 162, 3, 118, 50},
    DialogControl{-1, ControlKind::Label, " Mode", 167, 15, 30, 10},
    DialogControl{kBreathMeasureModeText, ControlKind::Label, "", 200, 15, 74, 10},
    DialogControl{-1, ControlKind::Label, " Low", 167, 27, 30, 10},
    DialogControl{kBreathMeasureLowText, ControlKind::Label, "", 200, 27, 74, 10},
    DialogControl{-1, ControlKind::Label, " Hi", 167, 39, 30, 10},
    DialogControl{kBreathMeasureHighText, ControlKind::Label, "", 200, 39, 74, 10},
    DialogControl{-1, ControlKind::GroupBox, "State", 285, 3, 80, 50},
    DialogControl{kBreathMeasureReadyMark, ControlKind::CheckBox, "Ready", 291, 12, 70, 9},
    DialogControl{kBreathMeasureBlowingMark, ControlKind::CheckBox, "Blowing", 291, 22, 70, 9},
    DialogControl{kBreathMeasureAnalyzingMark, ControlKind::CheckBox, "Analyzing", 291, 32, 70, 9},
    DialogControl{kBreathMeasureCompletionMark, ControlKind::CheckBox, "Completion", 291, 42, 70,
                  9},
    DialogControl{kBreathMeasureMeasureButton, ControlKind::ImageButton, "Measure", 372, 5, 42, 48},
    DialogControl{kBreathMeasureExitButton, ControlKind::ImageButton, "Exit", 416, 5, 42, 48},
    DialogControl{-1, ControlKind::GroupBox, "Result", 7, 56, 225, 64},
    DialogControl{-1, ControlKind::Label, "Alcohol level", 13, 67, 80, 10},
    DialogControl{kBreathMeasureResultDisplay, ControlKind::TextButton, "", 13, 79, 213, 36},
    DialogControl{kBreathMeasurePreviewArea, ControlKind::Label, "", 240, 58, 165, 124},
    DialogControl{kBreathMeasureTestList, ControlKind::ListView, "", 7, 186, 448, 114},
};
}  // namespace

// The size has to hold the outermost controls: the test list ends at 7 + 448 = 455 of 462 across
// and 186 + 114 = 300 of 306 down. The header's extern declaration gives this const object
// external linkage; without that include it would be local to this source file and users of the
// header would fail to link.
const DialogTemplate kBreathMeasureDialogTable{197, "Measure", 462, 306, kMeasureControls};
