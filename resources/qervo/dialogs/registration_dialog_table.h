#pragma once
// Dialog 145, "Registration": its table and the control ids the table and the dialog share.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kRegistrationDialogTable;

inline constexpr int kRegistrationList = 1353;
inline constexpr int kRegistrationIdEdit = 1091;
inline constexpr int kRegistrationNameEdit = 1092;
inline constexpr int kRegistrationRegisterButton = 1211;
inline constexpr int kRegistrationDeleteButton = 1212;
inline constexpr int kRegistrationExitButton = 1213;
