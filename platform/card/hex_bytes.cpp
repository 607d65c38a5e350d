/*
 * Turns hexadecimal text into bytes in one pass, giving up at the first character that does not
 * fit.
 */
#include "platform/card/hex_bytes.h"

namespace card {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a byte while it waits for its second, -1 between bytes.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0)
                return std::nullopt;
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            // For "1A", high is 1 and digit is 10, which gives 26.
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    // An odd digit is left over. Empty or blank text gets past this and gives an empty vector.
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

}  // namespace card
