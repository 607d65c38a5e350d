// Dialog 145, "Registration": the registered subjects, the ID and name of the
// one to register or delete, and the three picture buttons.
#include "resources/qervo/dialogs/registration_dialog_table.h"

namespace {

constexpr DialogControl kRegistrationControls[] = {
    {kRegistrationList, ControlKind::ListView, "", 9, 9, 139, 190},
    {-1, ControlKind::Label, "ID", 157, 20, 12, 8},
    {-1, ControlKind::Label, "Name", 158, 32, 18, 8},
    {kRegistrationIdEdit, ControlKind::Edit, "", 178, 19, 80, 12},
    {kRegistrationNameEdit, ControlKind::Edit, "", 178, 32, 80, 12},
    {kRegistrationRegisterButton, ControlKind::ImageButton, "Register", 178, 55, 52, 33},
    {kRegistrationDeleteButton, ControlKind::ImageButton, "Delete", 178, 93, 52, 33},
    {kRegistrationExitButton, ControlKind::ImageButton, "Exit", 178, 131, 52, 33},
};

}  // namespace

const DialogTemplate kRegistrationDialogTable{145, "Registration", 269, 207, kRegistrationControls};
