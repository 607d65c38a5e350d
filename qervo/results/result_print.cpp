/*
 * Feeds the shared table printing with this station's title, column titles and column offsets. The
 * base job asks for one row at a time, and the lambda turns that row's fixed array of seven texts
 * into PrintCells.
 */
#include "qervo/results/result_print.h"

namespace {

PrintTable QervoTable() {
    return PrintTable{QStringLiteral("QERVO -"),
                      {kPrintColumnTitles.begin(), kPrintColumnTitles.end()},
                      {kPrintColumnOffsets.begin(), kPrintColumnOffsets.end()}};
}

}  // namespace

ResultPrintJob::ResultPrintJob(QPagedPaintDevice& device, QString loadedPath, int rowCount,
                               PrintRowSource rows)
    : TablePrintJob(device, QervoTable(), std::move(loadedPath), rowCount,
                    [rows = std::move(rows)](int row) {
                        const PrintRow texts = rows(row);
                        return PrintCells(texts.begin(), texts.end());
                    }) {}
