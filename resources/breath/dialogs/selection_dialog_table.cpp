// Dialog 182, "Select": the registered subjects to pick one from.
#include "resources/breath/dialogs/selection_dialog_table.h"

#include <array>

namespace {
constexpr std::array kSelectionControls{
    DialogControl{kBreathSelectionList, ControlKind::ListView, "", 7, 7, 186, 180},
    DialogControl{kBreathSelectionDigitsLabel, ControlKind::Label, "1234567890", 7, 190, 40, 8},
};
}  // namespace

const DialogTemplate kBreathSelectionDialogTable{182, "Select", 200, 200, kSelectionControls};
