// Dialog 145, "Registration": the registered subjects, the ID and name of the
// one to register or delete, and the three picture buttons.
#include "common/controls/dialog_builder.h"

namespace {

constexpr DialogControl kRegistrationControls[] = {
    {1353, ControlKind::ListView, "", 9, 9, 139, 190},
    {-1, ControlKind::Label, "ID", 157, 20, 12, 8},
    {-1, ControlKind::Label, "Name", 158, 32, 18, 8},
    {1091, ControlKind::Edit, "", 178, 19, 80, 12},
    {1092, ControlKind::Edit, "", 178, 32, 80, 12},
    {1211, ControlKind::ImageButton, "Register", 178, 55, 52, 33},
    {1212, ControlKind::ImageButton, "Delete", 178, 93, 52, 33},
    {1213, ControlKind::ImageButton, "Exit", 178, 131, 52, 33},
};

}  // namespace

extern const DialogTemplate kDialog145;
const DialogTemplate kDialog145{145, "Registration", 269, 207, kRegistrationControls};
