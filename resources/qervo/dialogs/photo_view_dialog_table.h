#pragma once
// Dialog 162, "Photo View": its table and control ids.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kPhotoViewDialogTable;

enum PhotoViewControl {
    kPhotoViewButton = 1211,
};
