#pragma once
// The QERVO station's spreadsheet form: a title in row 1 and the result list's
// seven column titles in row 2; the export fills rows from 3 on.
#include <QString>

class CalcSession;

// Writes the form as an Excel 97 workbook. Empty on success, otherwise why not.
QString WriteQervoForm(CalcSession& calc, const QString& path);
