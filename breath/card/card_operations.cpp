/*
 * Builds the byte area that goes onto a subject's card and drives the reader through selecting,
 * writing and blanking. Both operations, WriteSubjectCard and EraseSubjectCard, take the same
 * path: SelectCard yields the serial, a comparison on that serial may refuse the card, and
 * WriteCardData logs in and writes block by block. No state is kept here; the caller holds the
 * handle from OpenCardReader and passes it to each call. Failures come back as a result in the
 * outcome, with the first failing step ending the operation.
 */
#include "breath/card/card_operations.h"

#include <algorithm>

#include "breath/card/card_check_value.h"

namespace {

constexpr int kIdFieldSize = 10;
constexpr int kNameFieldSize = 20;
constexpr std::uint8_t kFirstSector = 1;
constexpr std::uint8_t kLastSector = 2;
constexpr int kDataBlocksPerSector = 3;  // the fourth block of a sector holds its keys
constexpr std::uint8_t kStoredKeyNumber = 0;

}  // namespace

// Relies on the zero-filled array: only the characters are copied, so the bytes after them are
// already terminator and padding. A 12-character ID keeps its first 9, leaving byte 9 as NUL.
CardSubjectFields CardSubjectFields::FromTexts(std::string_view id, std::string_view name) {
    CardSubjectFields fields;
    id = id.substr(0, std::min<std::size_t>(id.size(), kIdFieldSize - 1));
    name = name.substr(0, std::min<std::size_t>(name.size(), kNameFieldSize - 1));
    // A NUL inside the text ends it here, so nothing behind it reaches the field. Without one,
    // find gives npos and substr keeps the whole text.
    id = id.substr(0, id.find('\0'));
    name = name.substr(0, name.find('\0'));
    std::copy(id.begin(), id.end(), fields.bytes.begin());
    std::copy(name.begin(), name.end(), fields.bytes.begin() + kIdFieldSize);
    return fields;
}

// Leftover bytes behind a terminator are copied as well and count in the check value, so two
// entries that read alike can have different check values.
CardSubjectFields CardSubjectFields::FromEntryFields(const char (&id)[kIdFieldSize],
                                                     const char (&name)[kNameFieldSize]) {
    CardSubjectFields fields;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(id), kIdFieldSize, fields.bytes.begin());
    std::copy_n(reinterpret_cast<const std::uint8_t*>(name), kNameFieldSize,
                fields.bytes.begin() + kIdFieldSize);
    return fields;
}

// Thirty zero bytes give 0, since the sum starts at 0 and the table's entry for 0 is 0.
std::uint16_t CardFieldsCheckValue(const CardSubjectFields& fields) {
    return CardCheckValue(fields.bytes.data(), fields.bytes.size());
}

CardWriteArea MakeCardWriteArea(const CardSubjectFields& fields) {
    CardWriteArea area{};
    std::copy(fields.bytes.begin(), fields.bytes.end(), area.begin());
    const std::uint16_t checkValue = CardFieldsCheckValue(fields);
    // Low byte first: a check value of 0x1234 puts 0x34 in byte 30 and 0x12 in byte 31.
    area[kCardFieldsSize] = static_cast<std::uint8_t>(checkValue & 0xFF);
    area[kCardFieldsSize + 1] = static_cast<std::uint8_t>(checkValue >> 8);
    return area;
}

std::int16_t OpenCardReader(card::CardReader& reader) {
    return reader.Open(0);
}

bool SelectCard(card::CardReader& reader, std::int16_t handle, CardSerial& serial) {
    card::SelectedCard selected;
    if (reader.Select(handle, selected) < 0)
        return false;
    // The type and the serial's length are both tested before the copy, so `serial` keeps its old
    // content whenever this returns false.
    if (selected.tagType == card::kTagProcessor || selected.tagType == card::kTagUltralight) {
        return false;
    }
    if (selected.serialLength != kCardSerialSize)
        return false;
    std::copy_n(selected.serial.begin(), kCardSerialSize, serial.begin());
    return true;
}

bool WriteCardData(card::CardReader& reader, std::int16_t handle, const card::CardKeyBytes& key,
                   const CardSubjectFields& fields, std::uint16_t& checkValue) {
    const CardWriteArea area = MakeCardWriteArea(fields);
    // Set before the first login, so the caller gets the value even when the write then fails;
    // only the return value tells whether the card holds it.
    checkValue = CardFieldsCheckValue(fields);
    const std::uint8_t* next = area.data();
    for (std::uint8_t sector = kFirstSector; sector <= kLastSector; ++sector) {
        // The login is repeated for each sector, ahead of that sector's blocks.
        if (reader.Login(handle, sector, card::kKeyTypeA, kStoredKeyNumber, key) < 0)
            return false;
        for (int i = 0; i < kDataBlocksPerSector; ++i) {
            card::CardBlock block;
            std::copy_n(next, card::kBlockSize, block.begin());
            next += card::kBlockSize;
            // Sector 1 gives blocks 4, 5 and 6, sector 2 gives 8, 9 and 10. Blocks 7 and 11 hold
            // the sectors' keys and must stay out of this loop, or card data would overwrite them.
            const auto number = static_cast<std::uint8_t>(sector * 4 + i);
            if (reader.Write(handle, number, block) < 0)
                return false;
        }
    }
    return true;
}

bool IsRegisteredCard(const CardSerial& serial, std::span<const CardSerial> listedSerials) {
    return std::find(listedSerials.begin(), listedSerials.end(), serial) != listedSerials.end();
}

CardWriteOutcome WriteSubjectCard(card::CardReader& reader, std::int16_t handle,
                                  const card::CardKeyBytes& key, const CardSubjectFields& fields,
                                  CardPurpose purpose, std::span<const CardSerial> listedSerials) {
    CardWriteOutcome outcome;
    if (handle < 0)
        return outcome;
    if (!SelectCard(reader, handle, outcome.serial)) {
        outcome.result = CardWriteResult::DetectionFail;
        return outcome;
    }
    // Stands between selection and write so that a listed card is refused with its content
    // untouched. Erase skips the test, as the card to blank may itself be listed.
    if (purpose == CardPurpose::Register && IsRegisteredCard(outcome.serial, listedSerials)) {
        outcome.result = CardWriteResult::RegisteredCard;
        return outcome;
    }
    outcome.result = WriteCardData(reader, handle, key, fields, outcome.checkValue)
                         ? CardWriteResult::Written
                         : CardWriteResult::WriteFail;
    return outcome;
}

CardWriteOutcome EraseSubjectCard(card::CardReader& reader, std::int16_t handle,
                                  const card::CardKeyBytes& key, const CardSerial& expected) {
    CardWriteOutcome outcome;
    if (handle < 0)
        return outcome;
    if (!SelectCard(reader, handle, outcome.serial)) {
        outcome.result = CardWriteResult::DetectionFail;
        return outcome;
    }
    // Compares all four serial bytes before anything is written; on a mismatch the outcome still
    // carries the serial of the card that was found.
    if (outcome.serial != expected) {
        outcome.result = CardWriteResult::OtherCard;
        return outcome;
    }
    outcome.result =
        WriteCardData(reader, handle, key, CardSubjectFields::FromTexts("", ""), outcome.checkValue)
            ? CardWriteResult::Written
            : CardWriteResult::WriteFail;
    return outcome;
}

// Returns string literals, so the pointer stays valid for the whole run and the caller must not
// free it.
const char* CardWriteMessage(CardWriteResult result) {
    switch (result) {
        case CardWriteResult::DetectionFail:
            return "Card detection fail.";
        case CardWriteResult::RegisteredCard:
            return "This is a registered card.";
        case CardWriteResult::WriteFail:
            return "Card write fail.";
        case CardWriteResult::OtherCard:
            return "Card data mismatch. Can not delete.";
        case CardWriteResult::Written:
        case CardWriteResult::NoReader:
            break;
    }
    return "";
}
