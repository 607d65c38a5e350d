#pragma once
// Dialog 133, "Registartion": the registered subjects, the ID and name edits,
// and the Register, Delete and Exit buttons.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kBreathRegistrationDialogTable;

enum BreathRegistrationControl {
    kBreathRegistrationExitButton = 1,
    kBreathRegistrationList = 1000,
    kBreathRegistrationIdEdit = 1003,
    kBreathRegistrationNameEdit = 1004,
    kBreathRegistrationRegisterButton = 1005,
    kBreathRegistrationDeleteButton = 1006,
};
