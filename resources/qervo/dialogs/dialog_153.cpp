// Dialog 153, "Select": the registered subjects to pick one from, and a hidden
// label that only gives the width of a digit.
#include "common/controls/dialog_builder.h"
#include "resources/qervo/dialogs/dialog_153_ids.h"

namespace {

constexpr DialogControl kSelectControls[] = {
    {kSelectionList, ControlKind::ListView, "", 13, 7, 167, 225},
    {kSelectionDigitsLabel, ControlKind::Label, "1234567890", 120, 235, 42, 8},
};

}  // namespace

extern const DialogTemplate kDialog153;
const DialogTemplate kDialog153{153, "Select", 184, 243, kSelectControls};
