#pragma once
// Dialog 153, "Select": its table and the control ids the table and the dialog share.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kSelectionDialogTable;

inline constexpr int kSelectionList = 1353;
inline constexpr int kSelectionDigitsLabel = 1231;  // hidden; gives the width of a digit
