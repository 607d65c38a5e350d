#pragma once
// The check value written on every subject card and kept in the subject's
// entry: CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no
// final XOR), so the card's bytes can be checked by any reader of the cards.
#include <cstddef>
#include <cstdint>

std::uint16_t CardCheckValue(const std::uint8_t* bytes, std::size_t count);
