/*
 * Builds the lines of the CSV download. Every cell is quoted, commas go between cells, and each
 * line ends with CR LF; the header and the rows must keep the same column order.
 */
#include "qervo/results_page/csv_cells.h"

std::string CsvCell(const std::string& text) {
    std::string cell = "\"";
    // A spreadsheet may read such a start as a formula, so =1+1 is written as "'=1+1".
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos) {
        cell += '\'';
    }
    for (const char c : text) {
        // Quotes inside a cell are doubled: a"b becomes "a""b".
        if (c == '"') {
            cell += '"';
        }
        cell += c;
    }
    cell += '"';
    return cell;
}

std::string CsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t at = 0; at < cells.size(); ++at) {
        if (at > 0) {
            line += ',';
        }
        line += CsvCell(cells[at]);
    }
    line += "\r\n";
    return line;
}

std::string CsvHeader() {
    return CsvLine({"Station", "ID", "Name", "Date", "Time", "Result", "Mode", "Photo"});
}

std::string CsvRow(const TestRow& row) {
    return CsvLine({row.station, row.subjectId, row.subjectName, row.date, row.time,
                    ResultText(row), ModeText(row), row.hasPhoto ? "yes" : "no"});
}
