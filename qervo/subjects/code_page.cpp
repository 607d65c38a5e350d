/*
 * Translates between single bytes and Unicode characters through two tables, each built once at
 * first use. The reverse table is filled from the forward one, so the two directions cannot drift
 * apart.
 */
#include "qervo/subjects/code_page.h"

#include <array>
#include <unordered_map>

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kUnassignedStandIn = 0xF700;

// Gives each nonzero byte a character of its own, which the reverse table depends on: 0x09 becomes
// U+2409, 0x80 becomes U+20AC and the unassigned 0x81 becomes U+F781.
char32_t CharacterOf(unsigned char byte) {
    if (byte == 0) {
        return 0;
    }
    if (byte < 0x20) {
        return kControlPictures + byte;
    }
    if (byte == 0x7F) {
        return kDeletePicture;
    }
    if (byte >= 0x80 && byte < 0xA0) {
        const char32_t assigned = kHighControls[byte - 0x80];
        return assigned != 0 ? assigned : kUnassignedStandIn + byte;
    }
    return byte;  // ASCII and Latin-1
}

const std::array<char32_t, 256>& Characters() {
    static const std::array<char32_t, 256> characters = [] {
        std::array<char32_t, 256> table{};
        for (int byte = 0; byte < 256; ++byte) {
            table[byte] = CharacterOf(static_cast<unsigned char>(byte));
        }
        return table;
    }();
    return characters;
}

const std::unordered_map<char32_t, unsigned char>& Bytes() {
    static const std::unordered_map<char32_t, unsigned char> bytes = [] {
        std::unordered_map<char32_t, unsigned char> map;
        // Starts at 1 so that U+0000 has no byte: a zero inside a text would end it early.
        for (int byte = 1; byte < 256; ++byte) {
            map.emplace(Characters()[byte], static_cast<unsigned char>(byte));
        }
        return map;
    }();
    return bytes;
}

}  // namespace

char32_t CodePageCharacter(unsigned char byte) {
    return Characters()[byte];
}

std::optional<unsigned char> CodePageByte(char32_t character) {
    // Printable ASCII stands for itself and needs no lookup. 0x7F is left out because its byte
    // shows as U+2421, so the character U+007F finds no byte.
    if (character >= 0x20 && character < 0x7F) {
        return static_cast<unsigned char>(character);
    }
    const auto found = Bytes().find(character);
    if (found == Bytes().end()) {
        return std::nullopt;
    }
    return found->second;
}
