#pragma once
// Dialog 166, the camera selection: its table and the control ids the table and
// the dialog share.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kSelectVideoDialogTable;

enum SelectVideoControl {
    kFirstVideoRadio = 1191,
    kSecondVideoRadio = 1192,
    kFirstVideoPicture = 1366,
    kSecondVideoPicture = 1367,
    kSelectButton = 1368,
};
