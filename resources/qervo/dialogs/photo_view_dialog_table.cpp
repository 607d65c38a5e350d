// Dialog 162, "Photo View": one photo button filling the window.
#include <array>

#include "resources/qervo/dialogs/photo_view_dialog_table.h"

namespace {
constexpr std::array kPhotoViewControls{
    DialogControl{kPhotoViewButton, ControlKind::PushButton, "", 0, 0, 325, 244},
};
}  // namespace

const DialogTemplate kPhotoViewDialogTable{162, "Photo View", 330, 249, kPhotoViewControls};
