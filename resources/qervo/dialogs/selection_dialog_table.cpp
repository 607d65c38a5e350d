// Dialog 153, "Select": the registered subjects to pick one from, and a hidden
// label that only gives the width of a digit.
#include "resources/qervo/dialogs/selection_dialog_table.h"

namespace {

constexpr DialogControl kSelectControls[] = {
    {kSelectionList, ControlKind::ListView, "", 13, 7, 167, 225},
    {kSelectionDigitsLabel, ControlKind::Label, "1234567890", 120, 235, 42, 8},
};

}  // namespace

const DialogTemplate kSelectionDialogTable{153, "Select", 184, 243, kSelectControls};
