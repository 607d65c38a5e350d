/*
 * Builds the CSV text of the results list: CsvCell quotes one text, CsvLine joins cells, and
 * CsvHeader and CsvRow give lines of twelve matching columns. A column added to one of the last
 * two has to be added at the same place in the other.
 */
#include "site/results_page/csv_cells.h"

#include "qervo/store/record_texts.h"

std::string CsvCell(const std::string& text) {
    std::string cell = "\"";
    // The apostrophe goes inside the quotes: =1+1 becomes "'=1+1". An empty text has no first
    // character to test.
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos) {
        cell += '\'';
    }
    for (const char c : text) {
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
    return CsvLine({"Station", "ID", "Name", "Time", "Mode", "Value", "Unit", "Verdict", "Photo",
                    "Kind", "Card serial", "Fast level"});
}

std::string CsvRow(const TestRow& row) {
    // Any mode but 0 is Normal, which fills the unit and leaves the verdict empty; mode 0 leaves
    // the unit empty.
    const bool normal = row.mode != 0;
    // A Breath Fast test's grade is its level ("Fast level"), not a verdict.
    // The value unquoted, so that a spreadsheet reads it as a number.
    return CsvCell(row.station) + ',' + CsvCell(row.subjectId) + ',' + CsvCell(row.subjectName) +
           ',' + CsvCell(row.date + " " + row.time) + ',' + CsvCell(ModeText(row)) + ',' +
           ValueText(row) + ',' + CsvCell(normal ? KindUnitName(row.kind, row.unitCode) : "") +
           ',' +
           CsvCell(normal || row.kind == StationKind::Breath ? "" : VerdictText(row.verdict)) +
           ',' + CsvCell(row.hasPhoto ? "yes" : "no") + ',' + CsvCell(KindText(row.kind)) + ',' +
           CsvCell(row.cardSerial) + ',' + CsvCell(FastLevelText(row)) + "\r\n";
}
