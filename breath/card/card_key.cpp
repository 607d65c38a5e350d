#include "breath/card/card_key.h"

#include <cstdlib>
#include <fstream>

namespace {

constexpr card::CardKeyBytes kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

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

bool ParseCardKey(const std::string& text, card::CardKeyBytes& key) {
    card::CardKeyBytes parsed{};
    std::size_t count = 0;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        if (count == parsed.size() || i + 1 >= text.size())
            return false;
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        parsed[count++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
        skipBlanks();
    }
    if (count != parsed.size())
        return false;
    key = parsed;
    return true;
}

CardKeySetting LoadCardKey(const std::filesystem::path& baseFolder) {
    CardKeySetting setting;
    setting.key = kFactoryKey;
    if (const char* value = std::getenv("STATION_CARD_KEY"); value && *value) {
        if (!ParseCardKey(value, setting.key)) {
            setting = {false, kFactoryKey, "STATION_CARD_KEY is not 12 hexadecimal digits"};
        }
        return setting;
    }
    std::ifstream file(baseFolder / kCardKeyFileName);
    if (!file)
        return setting;
    std::string line;
    std::getline(file, line);
    if (!ParseCardKey(line, setting.key)) {
        setting = {false, kFactoryKey,
                   std::string(kCardKeyFileName) + " does not hold 12 hexadecimal digits"};
    }
    return setting;
}
