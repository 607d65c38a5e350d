#pragma once
// The Breath station's subject cards. Each registered subject's ID and name go
// onto a contactless card, in sectors 1 and 2 (blocks 4-6 and 8-10):
//
//   area bytes  0- 9  subject ID field (as stored in the subject entry)
//   area bytes 10-29  name field
//   area bytes 30-31  check value over bytes 0-29, low byte first
//   area bytes 32-95  zeros
//
// The card's serial number and the check value go into the subject's entry,
// so a card can be matched to its subject. Deleting a subject blanks its card:
// empty ID and name with a valid check value over them.
//
// These functions are UI-free and block while the reader works: the station
// calls them off the user-interface thread (card_service.h).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/card/card_reader.h"

constexpr int kCardSerialSize = 4;
constexpr int kCardFieldsSize = 30;  // ID (10 bytes) and name (20 bytes)
constexpr int kCardWriteAreaSize = 96;

using CardSerial = std::array<std::uint8_t, kCardSerialSize>;

// Bytes 0-29 of a subject entry: the ID and name fields as stored, including
// whatever follows each text's terminator inside its field.
struct CardSubjectFields {
    std::array<std::uint8_t, kCardFieldsSize> bytes{};

    // The fields of texts: at most 9 characters of the ID and 19 of the name,
    // each NUL-terminated and NUL-padded. Empty texts give the blank fields.
    static CardSubjectFields FromTexts(std::string_view id, std::string_view name);
    // The fields exactly as a subject entry stores them (all 10 and 20 bytes).
    static CardSubjectFields FromEntryFields(const char (&id)[10], const char (&name)[20]);
};

using CardWriteArea = std::array<std::uint8_t, kCardWriteAreaSize>;

// The 96 bytes written to a card for `fields`, with the check value in bytes 30-31.
CardWriteArea MakeCardWriteArea(const CardSubjectFields& fields);

// The check value written with `fields` (CRC-16/XMODEM over the 30 bytes).
std::uint16_t CardFieldsCheckValue(const CardSubjectFields& fields);

// Opens the reader on port 0: the handle, negative when there is no reader.
std::int16_t OpenCardReader(card::CardReader& reader);

// Selects the card in the field. False for no card, a card of tag type 4 or 5,
// or a serial number that is not 4 bytes long; otherwise `serial` is set.
bool SelectCard(card::CardReader& reader, std::int16_t handle, CardSerial& serial);

// Logs into sectors 1 and 2 with `key` (key A, key slot 0) and writes blocks 4,
// 5, 6, then 8, 9, 10 from the write area of `fields`. `checkValue` is set to
// the check value written. False at the first refused login or write; the
// blocks written before it stay on the card.
bool WriteCardData(card::CardReader& reader, std::int16_t handle, const card::CardKeyBytes& key,
                   const CardSubjectFields& fields, std::uint16_t& checkValue);

enum class CardPurpose { Register, Erase };

enum class CardWriteResult {
    Written,
    NoReader,        // the reader is not open: no message
    DetectionFail,   // "Card detection fail."
    RegisteredCard,  // "This is a registered card."
    WriteFail,       // "Card write fail."
    OtherCard,       // "Card data mismatch. Can not delete."
};

struct CardWriteOutcome {
    CardWriteResult result = CardWriteResult::NoReader;
    CardSerial serial{};           // set once a card was selected
    std::uint16_t checkValue = 0;  // set once the write began
};

// True when `serial` equals (all four bytes) the card serial of any listed subject.
bool IsRegisteredCard(const CardSerial& serial, std::span<const CardSerial> listedSerials);

// The operator's operation: selects the card, refuses (Register only) a card
// whose serial is in `listedSerials` (the card serials of every subject now in
// the registration list, including those added in this visit), and writes the
// card. For Erase pass CardSubjectFields::FromTexts("", "").
CardWriteOutcome WriteSubjectCard(card::CardReader& reader, std::int16_t handle,
                                  const card::CardKeyBytes& key, const CardSubjectFields& fields,
                                  CardPurpose purpose, std::span<const CardSerial> listedSerials);

// Blanks the card in the field (empty ID and name with their check value),
// but only when it is the card `expected` (the deleted subject's own): the
// selection and the write are one step, so no other card put in meanwhile
// can be blanked. DetectionFail when no card is selected, OtherCard when
// another card is in the field.
CardWriteOutcome EraseSubjectCard(card::CardReader& reader, std::int16_t handle,
                                  const card::CardKeyBytes& key, const CardSerial& expected);

// The message the operator is shown for a result; empty for Written and NoReader.
const char* CardWriteMessage(CardWriteResult result);

// The message shown when the reader does not open at start-up.
inline constexpr char kCardReaderOpenFailMessage[] = "Card reader open fail.";
