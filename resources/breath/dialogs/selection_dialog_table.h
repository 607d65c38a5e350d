#pragma once
// Dialog 182, "Select": the registered subjects to pick one from.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kBreathSelectionDialogTable;

enum BreathSelectionControl {
    kBreathSelectionList = 1000,
    kBreathSelectionDigitsLabel = 1028,  // hidden; its width holds ten characters
};
