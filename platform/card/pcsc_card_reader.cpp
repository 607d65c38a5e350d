/*
 * Drives a contactless reader through PC/SC by sending it short command blocks. Open establishes
 * the context and picks a reader by name, Select connects to the card and reads its type and
 * serial, and Login and Write then work over that connection. They share one State, which holds
 * the context, the reader's name and the card connection. Transmit is the common path for
 * commands: a failed transmission drops the connection, so later commands report no card until
 * Select succeeds again.
 */
#include "platform/card/pcsc_card_reader.h"

#include <string.h>
#include <winscard.h>
#include <wintypes.h>

#include <algorithm>
#include <vector>

namespace card {
namespace {

constexpr std::uint8_t kStatusOk1 = 0x90;
constexpr std::uint8_t kStatusOk2 = 0x00;

// Failures that mean the reader or the service went away (not the card).
bool IsLinkFailure(LONG result) {
    switch (result) {
        case SCARD_E_NO_SERVICE:
        case SCARD_E_SERVICE_STOPPED:
        case SCARD_E_NO_READERS_AVAILABLE:
        case SCARD_E_READER_UNAVAILABLE:
        case SCARD_E_UNKNOWN_READER:
        case SCARD_E_INVALID_HANDLE:
            return true;
        default:
            return false;
    }
}

// The first block of a sector: sectors 0-31 have 4 blocks, sectors 32-39 of a 4K card 16.
int FirstBlockOfSector(int sector) {
    // Sector 31 starts at block 124, sector 32 at 128 and sector 33 at 144. The last block of
    // sector 39 is 255, so a block number still fits in one byte.
    return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16;
}

}  // namespace

std::uint8_t TagTypeFromAnswerToReset(const std::uint8_t* atr, std::size_t length) {
    // A storage card's answer: 3B 8F 80 01 80 4F 0C A0 00 00 03 06 <standard> <card name, 2
    // bytes> 00 00 00 00 <check>, the registered application id A0 00 00 03 06 of PC/SC.
    static const std::uint8_t kStoragePrefix[] = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F,
                                                  0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
    // The length is tested first because the name is read from atr[13] and atr[14]. The standard
    // byte at atr[12] is not compared.
    if (length >= 15 && std::equal(std::begin(kStoragePrefix), std::end(kStoragePrefix), atr)) {
        const int name = atr[13] << 8 | atr[14];
        switch (name) {
            case 0x0001:
                return kTagClassic1K;
            case 0x0002:
                return kTagClassic4K;
            case 0x0026:
                return kTagClassicMini;
            case 0x0003:  // Ultralight
            case 0x003A:  // Ultralight C
                return kTagUltralight;
            default:
                break;
        }
    }
    // Whatever was not recognised ends here, a storage card with an unlisted name included.
    return kTagProcessor;
}

// The two flags tell whether context and cardHandle are valid; the handles themselves are not
// reset when released.
struct PcscCardReader::State {
    std::string wantedName;
    SCARDCONTEXT context = 0;
    bool haveContext = false;
    std::string readerName;
    SCARDHANDLE cardHandle = 0;
    bool haveCard = false;
    DWORD protocol = 0;

    void DropCard() {
        if (haveCard)
            SCardDisconnect(cardHandle, SCARD_LEAVE_CARD);
        haveCard = false;
    }
    void DropContext() {
        // The card connection was made within the context, so it is closed first.
        DropCard();
        if (haveContext)
            SCardReleaseContext(context);
        haveContext = false;
        readerName.clear();
    }

    // Establishes the context and finds the reader; false when there is none.
    bool Attach() {
        // Starting from nothing lets Select call this again after the service has restarted, when
        // the old context is of no use.
        DropContext();
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) !=
            SCARD_S_SUCCESS) {
            return false;
        }
        haveContext = true;
        DWORD size = 0;
        // With no buffer the call only reports the size the list needs.
        if (SCardListReaders(context, nullptr, nullptr, &size) != SCARD_S_SUCCESS || size == 0) {
            DropContext();
            return false;
        }
        std::vector<char> names(size);
        if (SCardListReaders(context, nullptr, names.data(), &size) != SCARD_S_SUCCESS) {
            DropContext();
            return false;
        }
        // The names follow one another, each zero-terminated, and an empty name ends the list.
        // After "AB" the pointer moves 3 bytes to the next name.
        for (const char* name = names.data(); *name != '\0'; name += strlen(name) + 1) {
            if (wantedName.empty() ||
                std::string_view(name).find(wantedName) != std::string::npos) {
                readerName = name;
                return true;
            }
        }
        DropContext();
        return false;
    }

    LONG Connect() {
        return SCardConnect(context, readerName.c_str(), SCARD_SHARE_SHARED,
                            SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &cardHandle, &protocol);
    }

    // Sends one pseudo-APDU; the response without its status word, or a negative result.
    std::int16_t Transmit(const std::vector<std::uint8_t>& command,
                          std::vector<std::uint8_t>* response) {
        if (!haveCard)
            return kReaderNoCard;
        // Room for 256 data bytes and the two status bytes.
        std::uint8_t buffer[258];
        DWORD length = sizeof buffer;
        const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        const LONG result =
            SCardTransmit(cardHandle, pci, command.data(), static_cast<DWORD>(command.size()),
                          nullptr, buffer, &length);
        if (result != SCARD_S_SUCCESS) {
            DropCard();
            return IsLinkFailure(result) ? kReaderLinkFailed : kReaderNoCard;
        }
        // The status word is the last two bytes. length is unsigned, so a response under 2 bytes
        // must be caught before length - 2 wraps round.
        if (length < 2 || buffer[length - 2] != kStatusOk1 || buffer[length - 1] != kStatusOk2) {
            return kReaderCardRefused;
        }
        if (response)
            response->assign(buffer, buffer + length - 2);
        return kReaderOk;
    }
};

PcscCardReader::PcscCardReader(std::string readerName) : state_(std::make_unique<State>()) {
    state_->wantedName = std::move(readerName);
}

PcscCardReader::~PcscCardReader() {
    // State has no destructor of its own, so the connection and the context are released here.
    state_->DropContext();
}

std::int16_t PcscCardReader::Open(int port) {
    // Only port 0 exists here, and the handle given out is 0 as well, which the other calls check
    // for.
    if (port != 0 || !state_->Attach())
        return kReaderNotOpen;
    return 0;
}

std::int16_t PcscCardReader::Select(std::int16_t handle, SelectedCard& card) {
    State& s = *state_;
    if (handle != 0 || !s.haveContext)
        return kReaderNotOpen;
    s.DropCard();
    LONG result = s.Connect();
    if (IsLinkFailure(result)) {
        // The service restarted or the reader was plugged in again: find it anew.
        if (!s.Attach())
            return kReaderLinkFailed;
        // One retry only. Attach may have settled on a different reader if several match the
        // wanted name.
        result = s.Connect();
    }
    if (result != SCARD_S_SUCCESS)
        return IsLinkFailure(result) ? kReaderLinkFailed : kReaderNoCard;
    s.haveCard = true;

    std::uint8_t atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr;
    DWORD state = 0;
    DWORD protocol = 0;
    char name[MAX_READERNAME];
    DWORD nameLength = sizeof name;
    // Called for the answer to reset. The local protocol is not the one Transmit uses; that was
    // set in State by Connect.
    if (SCardStatus(s.cardHandle, name, &nameLength, &state, &protocol, atr, &atrLength) !=
        SCARD_S_SUCCESS) {
        s.DropCard();
        return kReaderNoCard;
    }
    std::vector<std::uint8_t> serial;
    // The PC/SC command that asks for the card's serial number.
    const std::int16_t sent = s.Transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}, &serial);
    if (sent < 0)
        return sent == kReaderCardRefused ? std::int16_t{kReaderNoCard} : sent;
    // Keeps the copy below within the fixed serial array. The caller's card is not touched before
    // this point, so a failed selection leaves it as it was.
    if (serial.empty() || serial.size() > kMaxSerialLength)
        return kReaderNoCard;
    card = SelectedCard{};
    card.tagType = TagTypeFromAnswerToReset(atr, atrLength);
    card.serialLength = static_cast<std::uint8_t>(serial.size());
    std::copy(serial.begin(), serial.end(), card.serial.begin());
    return kReaderOk;
}

std::int16_t PcscCardReader::Login(std::int16_t handle, std::uint8_t sector, std::uint8_t keyType,
                                   std::uint8_t storedKeyNumber, const CardKeyBytes& key) {
    State& s = *state_;
    if (handle != 0 || !s.haveContext)
        return kReaderNotOpen;
    // 40 sectors is the largest layout, that of a 4K card. A sector beyond the end of a smaller
    // card passes here and is left to the card to refuse.
    if (sector >= 40 || (keyType != kKeyTypeA && keyType != kKeyTypeB))
        return kReaderBadArgument;
    // Load the key into the reader's volatile key slot, then authenticate the
    // sector's first block with it.
    std::vector<std::uint8_t> loadKey = {0xFF, 0x82, 0x00, storedKeyNumber, kKeySize};
    loadKey.insert(loadKey.end(), key.begin(), key.end());
    std::int16_t result = s.Transmit(loadKey, nullptr);
    // The key bytes are wiped before the result is looked at, so a failure wipes them too. A plain
    // memset could be optimised away, as the buffer is not read again.
    explicit_bzero(loadKey.data(), loadKey.size());
    if (result < 0)
        return result;
    const auto block = static_cast<std::uint8_t>(FirstBlockOfSector(sector));
    const std::uint8_t keyCode = keyType == kKeyTypeA ? 0x60 : 0x61;
    // The five data bytes are a version, a zero, the block, the key type and the slot loaded
    // above. Sector 2 with key A sends block 8 and 0x60.
    result = s.Transmit({0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, block, keyCode, storedKeyNumber},
                        nullptr);
    return result;
}

std::int16_t PcscCardReader::Write(std::int16_t handle, std::uint8_t block, const CardBlock& data) {
    State& s = *state_;
    if (handle != 0 || !s.haveContext)
        return kReaderNotOpen;
    // The block number goes out unchanged, so it counts from the start of the card and not of the
    // sector: the second block of sector 2 is 9.
    std::vector<std::uint8_t> update = {0xFF, 0xD6, 0x00, block, kBlockSize};
    update.insert(update.end(), data.begin(), data.end());
    return s.Transmit(update, nullptr);
}

}  // namespace card
