#pragma once
// Dialog 149, "Measure": its table and the control ids the table and the dialog share.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kMeasureDialogTable;

enum MeasureControl {
    kReadyMark = 1001,
    kBlowingMark = 1002,
    kAnalyzingMark = 1003,
    kCompletionMark = 1004,
    kUnitDisplay = 1211,
    kStartButton = 1212,
    kResultDisplay = 1213,
    kOkButton = 1216,
    kSubjectName = 1235,
    kRecordList = 1353,
    kPreviewFrame = 1365,
    kSubjectChoice = 1369,
    kFastStartButton = 1370,
    kStopButton = 1371,
};
