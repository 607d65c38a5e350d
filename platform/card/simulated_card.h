#pragma once
// Cards of the simulated reader: small text files in one folder, one of them in
// the reader's field at a time. A card file:
//
//   serial 1A 2B 3C 4D          serial number, 4, 7 or 10 bytes in the reader's order
//   type 2                      tag type code (card_reader.h: 2 is a 1K card with sectors)
//   key A0 A1 A2 A3 A4 A5       optional: key A of every sector trailer not listed below
//   writes-left 2               optional: the card leaves the field after 2 more block
//                               writes (as if pulled away in the middle of a write)
//   block 4 0011...EEFF         optional: one block as 32 hex digits
//
// Blocks not listed are blank, except block 0 (the serial number) and each
// sector's trailer (block 3, 7, ...: key A, access bits FF 07 80 69, key B
// FF FF FF FF FF FF; key A is FF FF FF FF FF FF unless `key` says otherwise).
// Writing saves the whole card with every block listed.
//
// The card in the field is named by the folder's entry "field": a symbolic link
// to a card file of the folder (ln -sf card1 field), or a text file whose first
// line is a card file's name. No "field" entry: no card.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/card/card_reader.h"

namespace card {

constexpr int kSimulatedBlockCount = 64;

struct SimulatedCard {
    std::uint8_t tagType = kTagClassic1K;
    std::vector<std::uint8_t> serial;
    int writesLeft = -1;  // negative: no limit
    std::array<CardBlock, kSimulatedBlockCount> blocks{};

    static bool IsTrailer(int block) { return block % 4 == 3; }
    // True when `key` is the sector's key of `keyType` (kKeyTypeA or kKeyTypeB).
    bool KeyMatches(int sector, std::uint8_t keyType, const CardKeyBytes& key) const;
};

// A card from its file's text; nothing when the text is not a card.
std::optional<SimulatedCard> ParseSimulatedCard(std::string_view text);
// The file text of a card, every block listed.
std::string FormatSimulatedCard(const SimulatedCard& card);

std::optional<SimulatedCard> LoadSimulatedCard(const std::filesystem::path& file);
// Replaces the file as a whole (a new file renamed over the old one).
bool SaveSimulatedCard(const std::filesystem::path& file, const SimulatedCard& card);

// The card file in the field of `folder`; nothing when no card is there. Only
// files of the folder itself count.
std::optional<std::filesystem::path> CardFileInField(const std::filesystem::path& folder);

// The simulated reader over a folder of card files (STATION_CARDS).
class SimulatedCardReader : public CardReader {
  public:
    explicit SimulatedCardReader(std::filesystem::path folder);

    std::int16_t Open(int port) override;
    std::int16_t Select(std::int16_t handle, SelectedCard& card) override;
    std::int16_t Login(std::int16_t handle, std::uint8_t sector, std::uint8_t keyType,
                       std::uint8_t storedKeyNumber, const CardKeyBytes& key) override;
    std::int16_t Write(std::int16_t handle, std::uint8_t block, const CardBlock& data) override;

  private:
    bool IsOpenHandle(std::int16_t handle) const { return open_ && handle == 0; }
    // The selected card, read again from its file, while it is still in the field.
    std::optional<SimulatedCard> SelectedCardStillInField();
    void ForgetSelection();

    std::filesystem::path folder_;
    bool open_ = false;
    std::optional<std::filesystem::path> selectedFile_;
    int loggedInSector_ = -1;
};

}  // namespace card
