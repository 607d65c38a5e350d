#pragma once
// A contactless reader with a card in its field, as the PC/SC pseudo-APDUs see
// it: the answer to reset of a storage card, get data (serial number), load
// key, general authenticate and update binary. The card is one card file of the
// simulated reader (platform/card/simulated_card.h), read again for every
// command and saved after every block written, so a test can look at it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/card/card_reader.h"

class ContactlessCardEmulation {
  public:
    explicit ContactlessCardEmulation(std::filesystem::path cardFile);

    // The answer to reset for the card's tag type.
    std::vector<std::uint8_t> AnswerToReset() const;
    // A power cycle or reset: authentication is lost.
    void Reset();
    // The response (data and status word) to one command.
    std::vector<std::uint8_t> Respond(const std::vector<std::uint8_t>& command);

  private:
    std::vector<std::uint8_t> Authenticate(const std::vector<std::uint8_t>& command);
    std::vector<std::uint8_t> UpdateBlock(const std::vector<std::uint8_t>& command);

    std::filesystem::path cardFile_;
    std::uint8_t tagType_ = card::kTagClassic1K;
    std::optional<card::CardKeyBytes> loadedKeys_[2];
    int authenticatedSector_ = -1;
};

// The answer to reset a contactless reader gives for a card of `tagType`.
std::vector<std::uint8_t> AnswerToResetForTagType(std::uint8_t tagType);
