#pragma once
// Control ids of dialog 153, "Select": the table and the dialog share these names.
inline constexpr int kSelectionList = 1353;
inline constexpr int kSelectionDigitsLabel = 1231;  // hidden; gives the width of a digit
