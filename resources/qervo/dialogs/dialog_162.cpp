// Dialog 162, "Photo View": one photo button filling the window.
#include <array>

#include "common/controls/dialog_builder.h"
#include "resources/qervo/dialogs/dialog_162_ids.h"

namespace {
constexpr std::array kPhotoViewControls{
    DialogControl{kPhotoViewButton, ControlKind::PushButton, "", 0, 0, 325, 244},
};
}  // namespace

extern const DialogTemplate kDialog162{162, "Photo View", 330, 249, kPhotoViewControls};
