// Dialog 152, "Result": the test list with its filter controls (period, ID,
// level by mode) and the Data File, O.K, Printer, Excel and Exit buttons.
#include "resources/breath/dialogs/result_dialog_table.h"

#include <array>

namespace {
// Describes the result window as rows of id, kind, caption and rectangle, with the filters on top,
// a row of buttons below them and the list at the bottom; the template after the array gives them
// their window. Normal and Fast each have a frame with their own pair of radio buttons: one
// captioned All, and one without a caption whose meaning comes from the fields next to it. In the
// Normal frame those are the low and high edits, in the Fast frame the level combo. Keep each pair
// inside its frame when moving controls, since the blank radio button explains itself only by its
// place.
constexpr std::array kResultControls{
    DialogControl{-1, ControlKind::Label, "Period", 7, 9, 30, 10},
    DialogControl{kBreathResultFromDate, ControlKind::DatePicker, "", 40, 7, 70, 12},
    DialogControl{-1, ControlKind::CentredLabel, "~", 112, 9, 8, 10},
    DialogControl{kBreathResultToDate, ControlKind::DatePicker, "", 122, 7, 70, 12},
    DialogControl{-1, ControlKind::Label, "ID", 7, 27, 30, 10},
    DialogControl{kBreathResultAllIdsCheck, ControlKind::CheckBox, "All", 40, 26, 30, 10},
    DialogControl{kBreathResultIdCombo, ControlKind::ComboBox, "", 72, 25, 120, 80},
    DialogControl{-1, ControlKind::Label, "Alcohol level", 200, 9, 60, 10},
    DialogControl{-1, ControlKind::GroupBox, "Normal", 200, 19, 120, 26},
    DialogControl{kBreathResultNormalAllRadio, ControlKind::RadioButton, "  All", 205, 29, 35, 10},
    DialogControl{kBreathResultNormalRangeRadio, ControlKind::RadioButton, "", 241, 29, 10, 10},
    DialogControl{kBreathResultLowEdit, ControlKind::Edit, "", 252, 28, 32, 12},
    DialogControl{-1, ControlKind::CentredLabel, "~", 285, 30, 6, 10},
    DialogControl{kBreathResultHighEdit, ControlKind::Edit, "", 292, 28, 24, 12},
    DialogControl{-1, ControlKind::GroupBox, "Fast", 324, 19, 76, 26},
    DialogControl{kBreathResultFastAllRadio, ControlKind::RadioButton, "  All", 329, 29, 35, 10},
    DialogControl{kBreathResultFastLevelRadio, ControlKind::RadioButton, "", 365, 29, 10, 10},
    DialogControl{kBreathResultFastLevelCombo, ControlKind::ComboBox, "", 376, 28, 22, 60},
    DialogControl{-1, ControlKind::Label, "Static", 405, 9, 40, 10},
    DialogControl{kBreathResultDataFileButton, ControlKind::ImageButton, "", 7, 50, 44, 50},
    DialogControl{kBreathResultOkButton, ControlKind::ImageButton, "", 54, 50, 44, 50},
    DialogControl{kBreathResultPrinterButton, ControlKind::ImageButton, "", 101, 50, 44, 50},
    DialogControl{kBreathResultExcelButton, ControlKind::ImageButton, "", 148, 50, 44, 50},
    DialogControl{kBreathResultExitButton, ControlKind::ImageButton, "", 401, 50, 44, 50},
    DialogControl{kBreathResultTestList, ControlKind::ListView, "", 7, 106, 438, 175},
};
}  // namespace

// Both the list (7 + 438) and the Exit button (401 + 44) end at 445, which leaves the same 7 units
// at the right as at the left.
const DialogTemplate kBreathResultDialogTable{152, "Result", 452, 288, kResultControls};
