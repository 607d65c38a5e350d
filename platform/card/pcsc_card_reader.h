#pragma once
// The card reader over PC/SC (pcsc-lite and its pcscd service), for contactless
// readers that serve storage cards through the PC/SC pseudo-APDUs: get the
// serial number (FF CA), load a key into the reader (FF 82), authenticate a
// block (FF 86) and update a block (FF D6).
#include <memory>
#include <string>

#include "platform/card/card_reader.h"

namespace card {

// The tag type code of a card from its answer to reset: a storage card's
// answer names the card (1K, 4K, Mini, Ultralight); any other card is a
// processor card. Exposed for the tests.
std::uint8_t TagTypeFromAnswerToReset(const std::uint8_t* atr, std::size_t length);

class PcscCardReader : public CardReader {
  public:
    // `readerName`: the first reader whose name contains this text; empty: the first reader.
    explicit PcscCardReader(std::string readerName);
    ~PcscCardReader() override;
    PcscCardReader(const PcscCardReader&) = delete;
    PcscCardReader& operator=(const PcscCardReader&) = delete;

    std::int16_t Open(int port) override;
    std::int16_t Select(std::int16_t handle, SelectedCard& card) override;
    std::int16_t Login(std::int16_t handle, std::uint8_t sector, std::uint8_t keyType,
                       std::uint8_t storedKeyNumber, const CardKeyBytes& key) override;
    std::int16_t Write(std::int16_t handle, std::uint8_t block, const CardBlock& data) override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace card
