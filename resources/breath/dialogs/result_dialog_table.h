#pragma once
// Dialog 152, "Result": the test list with its filter controls (period, ID,
// level by mode) and the Data File, O.K, Printer, Excel and Exit buttons.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kBreathResultDialogTable;

enum BreathResultControl {
    kBreathResultExitButton = 1,
    kBreathResultTestList = 1000,
    kBreathResultLowEdit = 1004,
    kBreathResultDataFileButton = 1005,
    kBreathResultHighEdit = 1006,
    kBreathResultAllIdsCheck = 1008,
    kBreathResultFromDate = 1018,
    kBreathResultToDate = 1019,
    kBreathResultIdCombo = 1020,
    kBreathResultNormalAllRadio = 1021,
    kBreathResultNormalRangeRadio = 1022,
    kBreathResultFastAllRadio = 1023,
    kBreathResultFastLevelRadio = 1024,
    kBreathResultFastLevelCombo = 1025,
    kBreathResultOkButton = 1026,
    kBreathResultPrinterButton = 1027,
    kBreathResultExcelButton = 1028,
};
