#include "breath/card/card_key.h"

#include <algorithm>
#include <cstdlib>

#include "platform/card/hex_bytes.h"
#include "platform/safe_file.h"

namespace {

constexpr card::CardKeyBytes kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The key is one short line; a file far longer than that is no key file.
constexpr std::size_t kMaxCardKeyBytes = 4096;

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
    const std::string path = (baseFolder / kCardKeyFileName).string();
    std::string bytes;
    const PlainFileRead read = ReadPlainFile(path, kMaxCardKeyBytes, bytes);
    if (read.error == PlainFileError::Missing) {
        return setting;
    }
    if (!read.ok()) {
        // Never the factory key in place of a key file that is there.
        return {false, kFactoryKey, path + " " + PlainFileCause(read, kMaxCardKeyBytes)};
    }
    const std::string line = bytes.substr(0, bytes.find('\n'));
    if (!ParseCardKey(line, setting.key)) {
        setting = {false, kFactoryKey,
                   std::string(kCardKeyFileName) + " does not hold 12 hexadecimal digits"};
    }
    return setting;
}
