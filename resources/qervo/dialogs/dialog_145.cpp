// Dialog 145, "Registration": the registered subjects, the ID and name of the
// one to register or delete, and the three picture buttons.
#include "common/controls/dialog_builder.h"
#include "resources/qervo/dialogs/dialog_145_ids.h"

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

extern const DialogTemplate kDialog145;
const DialogTemplate kDialog145{145, "Registration", 269, 207, kRegistrationControls};
