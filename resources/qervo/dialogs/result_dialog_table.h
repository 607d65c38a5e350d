/*
 * Gives the result window's table and its code one set of control ids, along with the template
 * they belong to. The ids need to be unique only within this dialog: 1211 is also a button in the
 * Backup and Photo View dialogs.
 */
#pragma once
// Dialog 152, "Result": its table and the control ids the table and the dialog share.
#include "common/controls/dialog_builder.h"

extern const DialogTemplate kResultDialogTable;

inline constexpr int kResultFileButton = 1211;
inline constexpr int kResultSaveButton = 1219;
inline constexpr int kResultPrintButton = 1214;
inline constexpr int kResultExcelButton = 1215;
inline constexpr int kResultExitButton = 1212;
// Ids run by kind of control, not by place on screen: check boxes from 1001, edits from 1091,
// radio buttons from 1191 and buttons from 1211. The compiler won't report two constants with the
// same value.
inline constexpr int kResultAllPeriodCheck = 1001;
inline constexpr int kResultFromPicker = 1363;
inline constexpr int kResultToPicker = 1364;
inline constexpr int kResultAllIdsCheck = 1002;
inline constexpr int kResultIdEdit = 1091;
inline constexpr int kResultIdSelectButton = 1216;
inline constexpr int kResultAllLevelsCheck = 1003;
inline constexpr int kResultNormalAllRadio = 1191;
inline constexpr int kResultNormalRangeRadio = 1192;
inline constexpr int kResultLowEdit = 1092;
inline constexpr int kResultHighEdit = 1093;
inline constexpr int kResultFastAllRadio = 1193;
inline constexpr int kResultFastVerdictRadio = 1194;
inline constexpr int kResultVerdictCombo = 1333;
inline constexpr int kResultOkButton = 1213;
inline constexpr int kResultList = 1353;
inline constexpr int kResultPhotoButton = 1217;
