#pragma once
// Items of the conversation name cells in R1C1 form, "r%dc%d": "r3c1" is row 3,
// column 1. Letters in either case; numbers from 1.
#include <QString>
#include <optional>

struct CellAddress {
    int row = 0;     // zero-based
    int column = 0;  // zero-based
};

// The cell an item names, or nothing for any other text or a cell beyond the
// sheet (1,048,576 rows, 16,384 columns).
std::optional<CellAddress> ParseCellItem(const QString& item);
