#pragma once
// The key the station logs into the card sectors with (as key A). BREATH.CFG
// has no room for it, so it is a setting of its own:
//   1. the environment variable STATION_CARD_KEY, 12 hexadecimal digits;
//   2. otherwise the first line of the file CARDKEY.CFG beside BREATH.CFG, 12
//      hexadecimal digits (spaces between the byte pairs allowed);
//   3. otherwise FF FF FF FF FF FF, the key such cards leave the factory with.
// The key is a secret: it is never logged or shown, and a malformed setting is
// reported without repeating its text.
#include <filesystem>
#include <string>

#include "platform/card/card_reader.h"

inline constexpr char kCardKeyFileName[] = "CARDKEY.CFG";

struct CardKeySetting {
    bool ok = true;
    card::CardKeyBytes key{};
    std::string cause;  // why the setting was refused (the setting's name, never its value)
};

// Reads the setting; `baseFolder` is the folder that holds BREATH.CFG.
CardKeySetting LoadCardKey(const std::filesystem::path& baseFolder);

// 12 hexadecimal digits (spaces allowed between byte pairs) as a key; false when malformed.
bool ParseCardKey(const std::string& text, card::CardKeyBytes& key);
