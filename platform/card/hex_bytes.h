#pragma once
// Bytes written as hexadecimal text: card files, card keys.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace card {

// Hex bytes written with or without blanks (space, tab) between them ("1A 2B"
// or "1A2B"); nullopt for anything else, a blank inside a byte included.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

}  // namespace card
