/*
 * Turns an item such as "r3c1" into the zero-based address {2, 0}. The pattern's digit limits keep
 * toInt from overflowing before the range check refuses "r0c1" or "r1c16385".
 */
#include "tools/calc_bridge/cell_address.h"

#include <QRegularExpression>

std::optional<CellAddress> ParseCellItem(const QString& item) {
    static const QRegularExpression pattern(QStringLiteral("^[rR]([0-9]{1,7})[cC]([0-9]{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(item);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int row = match.captured(1).toInt();
    const int column = match.captured(2).toInt();
    if (row < 1 || row > 1048576 || column < 1 || column > 16384) {
        return std::nullopt;
    }
    return CellAddress{row - 1, column - 1};
}
