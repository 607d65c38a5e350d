#pragma once
// The look shared by the stations' report lists: grid lines, whole-row
// selection, left-aligned columns, fixed row height (so lists of a million rows
// scroll without measuring rows), no row numbers.
class QTableView;

void ConfigureReportList(QTableView& view);
