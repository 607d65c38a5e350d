// Dialog 162, "Photo View": one photo button filling the window.
#include <array>

#include "common/controls/dialog_builder.h"

namespace {
constexpr std::array kPhotoViewControls{
    DialogControl{1211, ControlKind::PushButton, "", 0, 0, 325, 244},
};
}  // namespace

extern const DialogTemplate kDialog162{162, "Photo View", 330, 249, kPhotoViewControls};
