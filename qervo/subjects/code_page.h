#pragma once
// Subject IDs and names are 8-bit texts: one byte a character, in the code
// page the stations have always written (Windows-1252, the Western code page).
// Every byte value has exactly one character here, so a text read from a file
// and written back is byte for byte the same:
// - 0x20..0x7E ASCII, 0xA0..0xFF Latin-1, 0x80..0x9F the code page's own
//   characters (euro sign, typographic quotes, ...);
// - bytes the code page leaves without a visible character show as a stand-in
//   that keeps the byte: control bytes 0x01..0x1F and 0x7F as the Unicode
//   control pictures (U+2401..U+241F, U+2421), and the five unassigned bytes
//   0x81, 0x8D, 0x8F, 0x90, 0x9D as U+F700 + byte (drawn as an unknown-glyph box).
// Byte 0 ends a text and has no character.
#include <optional>

// The character byte `byte` shows as; U+0000 for byte 0.
char32_t CodePageCharacter(unsigned char byte);
// The byte that shows as `character`; none for characters the code page cannot
// hold (and for U+0000).
std::optional<unsigned char> CodePageByte(char32_t character);
