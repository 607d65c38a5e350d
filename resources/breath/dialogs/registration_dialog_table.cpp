// Dialog 133, "Registartion": the registered subjects, the ID and name edits,
// and the Register, Delete and Exit buttons.
#include "resources/breath/dialogs/registration_dialog_table.h"

#include <array>

namespace {
// Describes the registration window as rows of id, kind, caption and rectangle, which the template
// below joins to the dialog's number, title and size. The three image buttons carry no caption
// here, so only their ids distinguish them.
constexpr std::array kRegistrationControls{
    DialogControl{kBreathRegistrationList, ControlKind::ListView, "", 7, 7, 280, 138},
    DialogControl{-1, ControlKind::Label, "ID", 7, 155, 24, 10},
    DialogControl{kBreathRegistrationIdEdit, ControlKind::Edit, "", 34, 153, 100, 12},
    DialogControl{-1, ControlKind::Label, "Name", 7, 174, 24, 10},
    DialogControl{kBreathRegistrationNameEdit, ControlKind::Edit, "", 34, 172, 100, 12},
    DialogControl{kBreathRegistrationRegisterButton, ControlKind::ImageButton, "", 149, 151, 44,
                  50},
    DialogControl{kBreathRegistrationDeleteButton, ControlKind::ImageButton, "", 196, 151, 44, 50},
    DialogControl{kBreathRegistrationExitButton, ControlKind::ImageButton, "", 243, 151, 44, 50},
};
}  // namespace

// Right edges line up at 287, leaving 7 of the 294 units: the list ends at 7 + 280, and the
// buttons, 47 apart, end at 243 + 44. Moving one edge means moving the other too.
const DialogTemplate kBreathRegistrationDialogTable{133, "Registartion", 294, 207,
                                                    kRegistrationControls};
