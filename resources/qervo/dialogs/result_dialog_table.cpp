// Dialog 152, "Result": the filters (period, ID, alcohol level or verdict),
// the file and output buttons, the photo of the chosen test and the list.
#include <array>

#include "resources/qervo/dialogs/result_dialog_table.h"

namespace {
// Describes the result window as rows of id, kind, caption and rectangle: buttons, three stacked
// filter frames and the photo on the left, the list on the right. Each filter has an All check box
// at x 69, so the three line up. Neighbouring frames overlap by one unit to share a border: the
// first ends at 38 + 23 = 61 and the second starts at 60, the second ends at 82 and the third
// starts at 81. Changing one frame's height therefore means shifting everything below it. The
// verdict combo's height of 30 includes its dropped list, which reaches over the photo button at
// 135.
constexpr std::array kResultControls{
    DialogControl{kResultFileButton, ControlKind::ImageButton, "File", 5, 2, 41, 34},
    DialogControl{kResultSaveButton, ControlKind::ImageButton, "Save", 51, 2, 42, 34},
    DialogControl{kResultPrintButton, ControlKind::ImageButton, "Print", 97, 2, 40, 34},
    DialogControl{kResultExcelButton, ControlKind::ImageButton, "Excel", 144, 2, 40, 34},
    DialogControl{kResultExitButton, ControlKind::ImageButton, "Exit", 190, 2, 42, 34},
    DialogControl{-1, ControlKind::GroupBox, "", 4, 38, 228, 23},
    DialogControl{-1, ControlKind::Label, "Period", 14, 43, 30, 10},
    DialogControl{kResultAllPeriodCheck, ControlKind::CheckBox, "All", 69, 48, 26, 10},
    DialogControl{kResultFromPicker, ControlKind::DatePicker, "", 97, 46, 58, 12},
    DialogControl{-1, ControlKind::Label, "~", 158, 48, 8, 10},
    DialogControl{kResultToPicker, ControlKind::DatePicker, "", 168, 46, 58, 12},
    DialogControl{-1, ControlKind::GroupBox, "", 4, 60, 228, 22},
    DialogControl{-1, ControlKind::Label, "ID", 15, 67, 12, 10},
    DialogControl{kResultAllIdsCheck, ControlKind::CheckBox, "All", 69, 68, 26, 10},
    DialogControl{kResultIdEdit, ControlKind::Edit, "", 97, 66, 94, 12},
    DialogControl{kResultIdSelectButton, ControlKind::ImageButton, "Select", 196, 65, 29, 13},
    DialogControl{-1, ControlKind::GroupBox, "", 4, 81, 228, 52},
    DialogControl{-1, ControlKind::Label, "Alcohol level", 8, 87, 58, 10},
    DialogControl{kResultAllLevelsCheck, ControlKind::CheckBox, "All", 69, 87, 26, 10},
    DialogControl{-1, ControlKind::Label, "Normal", 35, 103, 30, 10},
    DialogControl{kResultNormalAllRadio, ControlKind::RadioButton, " All", 71, 103, 36, 10},
    DialogControl{kResultNormalRangeRadio, ControlKind::RadioButton, "", 112, 102, 11, 10},
    DialogControl{kResultLowEdit, ControlKind::Edit, "", 124, 101, 38, 12},
    DialogControl{-1, ControlKind::Label, "~", 169, 103, 8, 10},
    DialogControl{kResultHighEdit, ControlKind::Edit, "", 183, 101, 38, 12},
    DialogControl{-1, ControlKind::Label, "Fast", 41, 119, 24, 10},
    DialogControl{kResultFastAllRadio, ControlKind::RadioButton, " All", 71, 119, 36, 10},
    DialogControl{kResultFastVerdictRadio, ControlKind::RadioButton, "", 112, 118, 11, 10},
    DialogControl{kResultVerdictCombo, ControlKind::EditComboBox, "", 124, 118, 80, 30},
    DialogControl{kResultOkButton, ControlKind::ImageButton, "OK", 236, 98, 33, 33},
    DialogControl{kResultList, ControlKind::ListView, "", 333, 2, 375, 383},
    DialogControl{kResultPhotoButton, ControlKind::PushButton, "", 3, 135, 325, 245},
};
}  // namespace

// The height of 386 leaves one unit below the list, which ends at 2 + 383 = 385; the photo button
// ends at 135 + 245 = 380.
const DialogTemplate kResultDialogTable{152, "Result", 638, 386, kResultControls};
