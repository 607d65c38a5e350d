#include "breath/card/card_key.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/card/hex_bytes.h"

namespace {

constexpr card::CardKeyBytes kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

bool ParseCardKey(const std::string& text, card::CardKeyBytes& key) {
    // A line of the file may end with CR.
    std::string blanked = text;
    std::replace(blanked.begin(), blanked.end(), '\r', ' ');
    const std::optional<std::vector<std::uint8_t>> bytes = card::ParseHexBytes(blanked);
    if (!bytes || bytes->size() != key.size()) {
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), key.begin());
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
