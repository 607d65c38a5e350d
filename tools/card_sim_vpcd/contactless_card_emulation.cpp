/*
 * Answers smart card reader commands for a simulated card kept in a file. Respond checks the
 * header and dispatches on the instruction byte. A block write takes three commands in order: load
 * key, authenticate, update; loadedKeys_ and authenticatedSector_ carry the state between them.
 * Commands that need the card load its file again, so they see changes made meanwhile, while the
 * tag type behind the answer to reset is read once, at construction.
 */
#include "tools/card_sim_vpcd/contactless_card_emulation.h"

#include <algorithm>

#include "platform/card/simulated_card.h"

namespace {

const std::vector<std::uint8_t> kOk = {0x90, 0x00};
// Shared by every refusal that is not about the command's form: unreadable card, wrong key, wrong
// sector or no writes left all look alike to the caller.
const std::vector<std::uint8_t> kFailed = {0x63, 0x00};
const std::vector<std::uint8_t> kWrongLength = {0x67, 0x00};
const std::vector<std::uint8_t> kWrongParameters = {0x6B, 0x00};
const std::vector<std::uint8_t> kUnknownInstruction = {0x6D, 0x00};
const std::vector<std::uint8_t> kUnknownClass = {0x6E, 0x00};

bool IsSectorCard(std::uint8_t tagType) {
    return tagType == card::kTagClassicMini || tagType == card::kTagClassic1K ||
           tagType == card::kTagClassic4K;
}

}  // namespace

std::vector<std::uint8_t> AnswerToResetForTagType(std::uint8_t tagType) {
    // Only the sector cards and the Ultralight go on to the longer answer; an unknown tag type is
    // answered like a processor card.
    if (tagType == card::kTagProcessor ||
        (!IsSectorCard(tagType) && tagType != card::kTagUltralight)) {
        return {0x3B, 0x81, 0x80, 0x01, 0x80, 0x80};  // ISO 14443-4, no historical bytes
    }
    // The default stands for the Classic 1K, the one remaining type with no branch of its own
    // below.
    std::uint16_t name = 0x0001;
    if (tagType == card::kTagClassic4K)
        name = 0x0002;
    if (tagType == card::kTagClassicMini)
        name = 0x0026;
    if (tagType == card::kTagUltralight)
        name = 0x0003;
    std::vector<std::uint8_t> atr = {0x3B,
                                     0x8F,
                                     0x80,
                                     0x01,
                                     0x80,
                                     0x4F,
                                     0x0C,
                                     0xA0,
                                     0x00,
                                     0x00,
                                     0x03,
                                     0x06,
                                     0x03,
                                     static_cast<std::uint8_t>(name >> 8),
                                     static_cast<std::uint8_t>(name & 0xFF),
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00};
    std::uint8_t check = 0;
    // The check byte is the XOR of everything after the initial 0x3B, so XORing from index 1
    // through the check byte gives zero. For the 1K card it comes to 0x6A.
    for (std::size_t i = 1; i < atr.size(); ++i) check ^= atr[i];
    atr.push_back(check);
    return atr;
}

ContactlessCardEmulation::ContactlessCardEmulation(std::filesystem::path cardFile)
    : cardFile_(std::move(cardFile)) {
    if (const auto card = card::LoadSimulatedCard(cardFile_))
        tagType_ = card->tagType;
}

std::vector<std::uint8_t> ContactlessCardEmulation::AnswerToReset() const {
    return AnswerToResetForTagType(tagType_);
}

// Ends the authentication but keeps the loaded keys, so a later authenticate can use them without
// loading again.
void ContactlessCardEmulation::Reset() {
    authenticatedSector_ = -1;
}

std::vector<std::uint8_t> ContactlessCardEmulation::Respond(
    const std::vector<std::uint8_t>& command) {
    // Four header bytes are guaranteed from here on; the fifth, the length, is read only after a
    // further size check.
    if (command.size() < 4)
        return kWrongLength;
    if (command[0] != 0xFF)
        return kUnknownClass;
    switch (command[1]) {
        case 0xCA: {  // get data: P1 00 is the serial number
            if (command[2] != 0x00)
                return kWrongParameters;
            const auto card = card::LoadSimulatedCard(cardFile_);
            if (!card)
                return kFailed;
            std::vector<std::uint8_t> response = card->serial;
            response.insert(response.end(), kOk.begin(), kOk.end());
            return response;
        }
        case 0x82: {  // load key: P2 is the key slot, 6 bytes of key
            // Five header bytes plus six of key make 11. The size is tested first, so command[4]
            // is read only when it exists.
            if (command.size() != 11 || command[4] != card::kKeySize)
                return kWrongLength;
            if (command[3] > 1)
                return kWrongParameters;
            card::CardKeyBytes key;
            std::copy_n(command.begin() + 5, card::kKeySize, key.begin());
            // The key is stored without comparing it to the card; a wrong one shows up only in
            // Authenticate.
            loadedKeys_[command[3]] = key;
            return kOk;
        }
        case 0x86:
            return Authenticate(command);
        case 0xD6:
            return UpdateBlock(command);
        default:
            return kUnknownInstruction;
    }
}

std::vector<std::uint8_t> ContactlessCardEmulation::Authenticate(
    const std::vector<std::uint8_t>& command) {
    // Cleared before any check, so a failed attempt also gives up the sector opened earlier.
    authenticatedSector_ = -1;
    // FF 86 00 00 05 | 01 00 <block> <60: key A, 61: key B> <key slot>
    if (command.size() != 10 || command[4] != 5 || command[5] != 0x01)
        return kWrongLength;
    const int block = command[7];
    const std::uint8_t keyCode = command[8];
    const std::uint8_t slot = command[9];
    // The slot is range-checked before it indexes loadedKeys_, and an empty slot fails here, so
    // the dereference further down always finds a key.
    if (slot > 1 || !loadedKeys_[slot] || (keyCode != 0x60 && keyCode != 0x61))
        return kFailed;
    const auto card = card::LoadSimulatedCard(cardFile_);
    if (!card || !IsSectorCard(card->tagType) || block >= card::kSimulatedBlockCount) {
        return kFailed;
    }
    const std::uint8_t keyType = keyCode == 0x60 ? card::kKeyTypeA : card::kKeyTypeB;
    // Sectors have four blocks, so block 7 is checked against the keys of sector 1 (7 / 4).
    if (!card->KeyMatches(block / 4, keyType, *loadedKeys_[slot]))
        return kFailed;
    authenticatedSector_ = block / 4;
    return kOk;
}

std::vector<std::uint8_t> ContactlessCardEmulation::UpdateBlock(
    const std::vector<std::uint8_t>& command) {
    // FF D6 00 <block> 10 <16 bytes>
    if (command.size() != 5 + card::kBlockSize || command[4] != card::kBlockSize) {
        return kWrongLength;
    }
    const int block = command[3];
    auto card = card::LoadSimulatedCard(cardFile_);
    // Without authentication the sector is -1, which no block matches. After authenticating block
    // 5, blocks 4 to 7 are in reach and block 8 fails. Block 0 is refused even in an opened
    // sector.
    if (!card || block == 0 || block >= card::kSimulatedBlockCount ||
        block / 4 != authenticatedSector_ || card->writesLeft == 0) {
        return kFailed;
    }
    std::copy_n(command.begin() + 5, card::kBlockSize, card->blocks[block].begin());
    // Zero was refused above; a negative count is neither refused nor lowered and so sets no
    // limit.
    if (card->writesLeft > 0)
        --card->writesLeft;
    // The block and the count change only in the local copy until this save, and success is
    // reported only once it is done.
    if (!card::SaveSimulatedCard(cardFile_, *card))
        return kFailed;
    return kOk;
}
