#pragma once
// A contactless card reader as the Breath station drives it: four calls (open,
// select, login, write), each returning a signed 16-bit result where a negative
// value is a failure. The reader serves the cards with sectors of four 16-byte
// blocks whose last block holds the sector's keys (MIFARE Classic and kin).
//
// Two back ends: PC/SC through pcsc-lite, and a simulated reader over card files
// in a folder (see simulated_card.h). MakeCardReader picks one from the settings.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace card {

// Results of the reader calls. Success is zero or positive (Open returns the handle).
enum ReaderResult : std::int16_t {
    kReaderOk = 0,
    kReaderNotOpen = -1,      // no reader, or a handle the reader did not hand out
    kReaderNoCard = -2,       // no card in the field (or it left before the call ended)
    kReaderCardRefused = -3,  // the card refused: wrong key, block not writable
    kReaderBadArgument = -4,  // a sector, block or key type the card cannot have
    kReaderLinkFailed = -5,   // the reader or its service stopped answering
};

// Key types of Login: key A or key B of the sector.
constexpr std::uint8_t kKeyTypeA = 0xAA;
constexpr std::uint8_t kKeyTypeB = 0xBB;

// Tag type codes reported by Select. Only the codes of cards with sectors and
// keys can be logged into and written; 4 and 5 are cards of other kinds.
enum TagType : std::uint8_t {
    kTagClassicMini = 1,  // 320 bytes, 5 sectors
    kTagClassic1K = 2,    // 16 sectors
    kTagClassic4K = 3,    // 40 sectors
    kTagProcessor = 4,    // an ISO 14443-4 card with its own applications (no sectors)
    kTagUltralight = 5,   // pages without keys
};

constexpr int kMaxSerialLength = 12;
constexpr int kBlockSize = 16;
constexpr int kKeySize = 6;

using CardBlock = std::array<std::uint8_t, kBlockSize>;
using CardKeyBytes = std::array<std::uint8_t, kKeySize>;

// What Select reports about the card in the field.
struct SelectedCard {
    std::uint8_t tagType = 0;
    std::uint8_t serialLength = 0;  // 4, 7 or 10 bytes
    std::array<std::uint8_t, kMaxSerialLength> serial{};
};

class CardReader {
  public:
    virtual ~CardReader() = default;
    // Opens the reader on `port` (0 is the first reader); the handle, or a negative result.
    virtual std::int16_t Open(int port) = 0;
    // Selects the card in the field. Log in again after every selection: a login
    // belongs to the card that was selected when it was made.
    virtual std::int16_t Select(std::int16_t handle, SelectedCard& card) = 0;
    // Authenticates `sector` of the selected card with `key` as key A or key B
    // (`keyType`); `storedKeyNumber` is the reader's key slot the key is loaded into.
    virtual std::int16_t Login(std::int16_t handle, std::uint8_t sector, std::uint8_t keyType,
                               std::uint8_t storedKeyNumber, const CardKeyBytes& key) = 0;
    // Writes one 16-byte block of the sector last logged into.
    virtual std::int16_t Write(std::int16_t handle, std::uint8_t block, const CardBlock& data) = 0;
};

// Which back end and which reader. Read from the environment by
// CardReaderSettingsFromEnvironment():
//   STATION_CARDS        a folder of simulated cards: when set, the simulated reader is used;
//   STATION_CARD_READER  PC/SC: the first reader whose name contains this text
//                        (otherwise the first reader present).
struct CardReaderSettings {
    std::string simulatedCardsFolder;
    std::string pcscReaderName;
};

CardReaderSettings CardReaderSettingsFromEnvironment();

// The reader of the chosen back end, not yet opened.
std::unique_ptr<CardReader> MakeCardReader(const CardReaderSettings& settings);

}  // namespace card
