#pragma once
// Dialog 182, "Select": the registered subjects to pick one from.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kDialog182;

enum BreathSelectionControl {
    kBreathSelectionList = 1000,
    kBreathSelectionDigitsLabel = 1028,  // hidden; its width holds ten characters
};
