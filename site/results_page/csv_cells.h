#pragma once
// The CSV download's cells. Every text cell is quoted (quotes doubled), and a cell
// that a spreadsheet would take for a formula (first character = + - @, a tab
// or a carriage return) gets a leading apostrophe: names and IDs are typed by
// people, and "=HYPERLINK(...)" in a name must stay text.
#include <string>
#include <vector>

#include "site/results_page/results_query.h"

std::string CsvCell(const std::string& text);

// One line of cells, ending with CR LF.
std::string CsvLine(const std::vector<std::string>& cells);

// The header line and one test's line: the time as "2026-12-17 14:03:09",
// a Normal test's value as a plain number (unquoted, '.' before the decimals)
// with its unit in a column of its own, a Fast test's verdict in another.
std::string CsvHeader();
std::string CsvRow(const TestRow& row);
