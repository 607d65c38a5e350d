#pragma once
// The QERVO station's printed result table: its seven columns on the shared
// table printing (common/print), titled "QERVO -" and the data file's path.
#include <array>
#include <functional>

#include "common/print/table_print.h"

// The seven cell texts of one list row: ID, Name, Date, Time, Result, Mode, Photo.
using PrintRow = std::array<QString, 7>;
using PrintRowSource = std::function<PrintRow(int row)>;

// Character offsets of the seven columns from the left margin.
inline constexpr std::array<int, 7> kPrintColumnOffsets{0, 10, 30, 45, 59, 77, 91};
inline constexpr std::array<const char*, 7> kPrintColumnTitles{"ID",     "Name", "Date", "Time",
                                                               "Result", "Mode", "Photo"};

class ResultPrintJob : public TablePrintJob {
  public:
    ResultPrintJob(QPagedPaintDevice& device, QString loadedPath, int rowCount,
                   PrintRowSource rows);
};
