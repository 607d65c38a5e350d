// Dialog 153, "Select": the registered subjects to pick one from, and a hidden
// label that only gives the width of a digit.
#include "common/controls/dialog_builder.h"

namespace {

constexpr DialogControl kSelectControls[] = {
    {1353, ControlKind::ListView, "", 13, 7, 167, 225},
    {1231, ControlKind::Label, "1234567890", 120, 235, 42, 8},
};

}  // namespace

extern const DialogTemplate kDialog153;
const DialogTemplate kDialog153{153, "Select", 184, 243, kSelectControls};
