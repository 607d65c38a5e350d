#pragma once
// Dialog 197, "Measure": the subject, the analyzer's state, the settings in
// force, the large result display, the camera picture and the test list.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kBreathMeasureDialogTable;

enum BreathMeasureControl {
    kBreathMeasureExitButton = 1,
    kBreathMeasureTestList = 1000,
    kBreathMeasureIdEdit = 1003,
    kBreathMeasureNameEdit = 1004,
    kBreathMeasureSelectButton = 1005,
    kBreathMeasureMeasureButton = 1006,
    kBreathMeasureReadyMark = 1008,
    kBreathMeasureBlowingMark = 1009,
    kBreathMeasureAnalyzingMark = 1010,
    kBreathMeasureCompletionMark = 1011,
    kBreathMeasureModeText = 1013,
    kBreathMeasureLowText = 1014,
    kBreathMeasureHighText = 1015,
    kBreathMeasureResultDisplay = 1026,
    kBreathMeasurePreviewArea = 1029,
};
