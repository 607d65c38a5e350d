/*
 * Builds file system names from subject IDs byte by byte: each byte is either escaped as hex or
 * converted to its character and written as UTF-8. Photo file names reuse the folder rule and add
 * the test's time.
 */
#include "qervo/subjects/photo_folder_name.h"

#include <cstring>
#include <string_view>

#include "qervo/store/record_texts.h"
#include "qervo/subjects/code_page.h"

namespace {

// The percent sign is in the list so that escapes stay unambiguous: the ID "%2F" becomes "%252F",
// while "/" becomes "%2F".
constexpr std::string_view kEscapedCharacters = "%/\\:*?\"<>|";

bool NeedsEscape(unsigned char byte) {
    if (byte < 0x20 || byte == 0x7F) {
        return true;
    }
    // The code page's unassigned bytes have only a private stand-in character.
    if (CodePageCharacter(byte) >= 0xF700 && CodePageCharacter(byte) <= 0xF7FF) {
        return true;
    }
    return kEscapedCharacters.find(static_cast<char>(byte)) != std::string_view::npos;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Three bytes are enough because the code page's characters all lie below U+10000. The euro sign
// U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t character) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

}  // namespace

std::string PhotoFolderName(const char* id, std::size_t width) {
    // strnlen stops at `width`, so a field without a terminator is not read past its end.
    const std::string_view text(id, strnlen(id, width));
    if (text.empty()) {
        return "%00";
    }
    if (text == ".") {
        return "%2E";
    }
    if (text == "..") {
        return "%2E%2E";
    }
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte)) {
            AppendEscaped(name, byte);
        } else {
            AppendUtf8(name, CodePageCharacter(byte));
        }
    }
    return name;
}

std::string PhotoFileName(const TestRecord& record) {
    // The field has 10 bytes and the last is left for the terminator, so at most 9 are used.
    constexpr std::size_t kIdCharacters = sizeof(TestRecord::id) - 1;
    return PhotoName(PhotoFolderName(record.id, kIdCharacters),
                     static_cast<std::time_t>(record.testTime));
}
