/*
 * Computes a CRC-16 a byte at a time: MakeTable works out at compile time what eight shifts do to
 * each possible top byte, and CardCheckValue folds the input through that table. An empty input
 * gives 0.
 */
#include "breath/card/card_check_value.h"

#include <array>

namespace {

constexpr std::uint16_t kPolynomial = 0x1021;

constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        std::uint16_t value = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x8000) ? static_cast<std::uint16_t>((value << 1) ^ kPolynomial)
                                     : static_cast<std::uint16_t>(value << 1);
        }
        table[byte] = value;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

}  // namespace

std::uint16_t CardCheckValue(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // From crc 0, the single byte 0x01 picks kTable[1], which is 0x1021.
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}
