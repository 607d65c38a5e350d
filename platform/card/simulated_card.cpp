/*
 * Plays a card reader from text files: Select, Login and Write each look up the folder's "field"
 * entry and read the card file again, so changing that entry between calls acts like moving a
 * card. The text is parsed into a full set of 64 blocks, and a write saves the whole set back.
 * Select must succeed before Login, and Login to the block's own sector before Write. Between
 * calls the reader remembers the selected file's path and the sector logged in to, but no card
 * contents.
 */
#include "platform/card/simulated_card.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include "platform/card/hex_bytes.h"
#include "platform/safe_file.h"

namespace card {
namespace {

// A card file lists at most 64 blocks and a few settings (about 3 KB); comments
// may make it longer, never this long. The `field` file names one card.
constexpr std::size_t kMaxCardFileBytes = 64 * 1024;
constexpr std::size_t kMaxFieldFileBytes = 4096;

// Serves as key A until a `key` line replaces it, and as key B of every trailer filled in here.
constexpr CardKeyBytes kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 4> kTransportAccessBits = {0xFF, 0x07, 0x80, 0x69};

// The high half of a byte comes first, so 0x1A gives "1A". With `spaced`, a blank goes between
// bytes but not before the first.
std::string HexText(const std::uint8_t* bytes, std::size_t count, bool spaced) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (spaced && i > 0)
            text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Key A fills bytes 0-5, the access bits 6-9 and key B 10-15; KeyMatches relies on the same
// offsets.
CardBlock TrailerBlock(const CardKeyBytes& keyA) {
    CardBlock trailer{};
    std::copy(keyA.begin(), keyA.end(), trailer.begin());
    std::copy(kTransportAccessBits.begin(), kTransportAccessBits.end(), trailer.begin() + 6);
    std::copy(kTransportKey.begin(), kTransportKey.end(), trailer.begin() + 10);
    return trailer;
}

// Block 0 as a card leaves the factory: the serial number and, for a 4-byte
// serial, its check byte.
CardBlock ManufacturerBlock(const std::vector<std::uint8_t>& serial) {
    CardBlock block{};
    std::copy_n(serial.begin(), std::min<std::size_t>(serial.size(), kBlockSize), block.begin());
    if (serial.size() == 4) {
        // For serial 1A 2B 3C 4D this gives 1A ^ 2B ^ 3C ^ 4D = 40. With 7 or 10 bytes, byte 4
        // belongs to the serial itself.
        block[4] = serial[0] ^ serial[1] ^ serial[2] ^ serial[3];
    }
    return block;
}

}  // namespace

// Sector 1 has its trailer in block 7 (1 * 4 + 3). The caller must pass a sector from 0 to 15 and
// a valid key type, as Login checks: anything but kKeyTypeA is compared with key B.
bool SimulatedCard::KeyMatches(int sector, std::uint8_t keyType, const CardKeyBytes& key) const {
    const CardBlock& trailer = blocks[sector * 4 + 3];
    const int offset = keyType == kKeyTypeA ? 0 : 10;
    return std::equal(key.begin(), key.end(), trailer.begin() + offset);
}

// Works line by line and gives up at the first unknown word or bad value. Lines may come in any
// order, and a repeated setting takes its last value, because defaults are filled in after the
// whole text is read.
std::optional<SimulatedCard> ParseSimulatedCard(std::string_view text) {
    SimulatedCard card;
    CardKeyBytes keyA = kTransportKey;
    // Tells a block listed as all zeros from one not listed: the first is kept, the second may get
    // a default.
    std::array<bool, kSimulatedBlockCount> listed{};
    bool haveSerial = false;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // getline leaves the '\r' of a CRLF line end in place, where it would become part of the
        // last value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::istringstream words(line.substr(start));
        std::string word;
        words >> word;
        std::string rest;
        std::getline(words, rest);
        const auto restStart = rest.find_first_not_of(" \t");
        rest = restStart == std::string::npos ? std::string() : rest.substr(restStart);
        if (word == "serial") {
            auto bytes = ParseHexBytes(rest);
            if (!bytes || bytes->empty() || bytes->size() > kMaxSerialLength)
                return std::nullopt;
            card.serial = *bytes;
            haveSerial = true;
        } else if (word == "type" || word == "writes-left") {
            int value = 0;
            std::istringstream number(rest);
            // Extraction also fails on a number too large for int. A negative `writes-left` is
            // refused because negative stands for "no limit" in SimulatedCard; 0 parses, but
            // Select then reports no card.
            if (!(number >> value) || value < 0 || (word == "type" && value > 255)) {
                return std::nullopt;
            }
            if (word == "type") {
                card.tagType = static_cast<std::uint8_t>(value);
            } else {
                card.writesLeft = value;
            }
        } else if (word == "key") {
            auto bytes = ParseHexBytes(rest);
            if (!bytes || bytes->size() != kKeySize)
                return std::nullopt;
            std::copy(bytes->begin(), bytes->end(), keyA.begin());
        } else if (word == "block") {
            std::istringstream parts(rest);
            int number = -1;
            std::string hex;
            // Checked before `number` is used as an index; 0 to 63 pass.
            if (!(parts >> number) || number < 0 || number >= kSimulatedBlockCount) {
                return std::nullopt;
            }
            std::getline(parts, hex);
            auto bytes = ParseHexBytes(hex);
            if (!bytes || bytes->size() != kBlockSize)
                return std::nullopt;
            std::copy(bytes->begin(), bytes->end(), card.blocks[number].begin());
            listed[number] = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveSerial)
        return std::nullopt;
    if (!listed[0])
        card.blocks[0] = ManufacturerBlock(card.serial);
    // Trailers are blocks 3, 7 and so on up to 63. A listed trailer keeps its own key A, whatever
    // the `key` line says.
    for (int block = 3; block < kSimulatedBlockCount; block += 4) {
        if (!listed[block])
            card.blocks[block] = TrailerBlock(keyA);
    }
    return card;
}

// A parsed card written this way reads back as the same card. No `key` line is needed, since the
// listed trailers carry the keys.
std::string FormatSimulatedCard(const SimulatedCard& card) {
    std::string text = "serial " + HexText(card.serial.data(), card.serial.size(), true) + "\n";
    text += "type " + std::to_string(card.tagType) + "\n";
    // The parser refuses negative numbers, so "no limit" is written by leaving the line out.
    if (card.writesLeft >= 0)
        text += "writes-left " + std::to_string(card.writesLeft) + "\n";
    for (int i = 0; i < kSimulatedBlockCount; ++i) {
        text += "block " + std::to_string(i) + " " +
                HexText(card.blocks[i].data(), kBlockSize, false) + "\n";
    }
    return text;
}

std::optional<SimulatedCard> LoadSimulatedCard(const std::filesystem::path& file) {
    std::string text;
    if (!ReadWholeFile(file.string(), text, kMaxCardFileBytes))
        return std::nullopt;
    return ParseSimulatedCard(text);
}

bool SaveSimulatedCard(const std::filesystem::path& file, const SimulatedCard& card) {
    // The file holds key A in its trailers: it keeps its mode and owner, and its
    // temporary is made exclusively beside it, never through a link.
    const std::string text = FormatSimulatedCard(card);
    const FileChunk chunk{text.data(), text.size()};
    return ReplaceFileContents(file.string(), {&chunk, 1}, ReplaceMode::ExistingOnly).ok();
}

// A link is resolved to a real path and a text file gives its first line; anything else leaves the
// name empty, which means no card.
std::optional<std::filesystem::path> CardFileInField(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path field = folder / "field";
    // Does not follow the link, so that a link can be told from a text file.
    const auto status = std::filesystem::symlink_status(field, error);
    if (error)
        return std::nullopt;
    std::string name;
    if (std::filesystem::is_symlink(status)) {
        const auto target = std::filesystem::read_symlink(field, error);
        if (error)
            return std::nullopt;
        // A link may name the file or a path to it; only a file of this folder counts.
        const auto resolved = std::filesystem::weakly_canonical(folder / target, error);
        // With both sides canonical, an absolute target or one with ".." in it still matches when
        // it leads into this folder.
        const auto canonicalFolder = std::filesystem::weakly_canonical(folder, error);
        if (error || resolved.parent_path() != canonicalFolder)
            return std::nullopt;
        name = resolved.filename().string();
    } else if (std::filesystem::is_regular_file(status)) {
        std::string text;
        if (!ReadWholeFile(field.string(), text, kMaxFieldFileBytes))
            return std::nullopt;
        // Without a line end, find returns npos and substr takes the whole text.
        name = text.substr(0, text.find('\n'));
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        if (name.find('/') != std::string::npos)
            return std::nullopt;
    }
    if (name.empty() || name == "." || name == ".." || name == "field")
        return std::nullopt;
    const std::filesystem::path file = folder / name;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

SimulatedCardReader::SimulatedCardReader(std::filesystem::path folder)
    : folder_(std::move(folder)) {}

// There is one port, 0, and the handle returned is 0 as well, the value IsOpenHandle expects.
std::int16_t SimulatedCardReader::Open(int port) {
    std::error_code error;
    if (port != 0 || folder_.empty() || !std::filesystem::is_directory(folder_, error)) {
        return kReaderNotOpen;
    }
    open_ = true;
    return 0;
}

void SimulatedCardReader::ForgetSelection() {
    selectedFile_.reset();
    loggedInSector_ = -1;
}

std::int16_t SimulatedCardReader::Select(std::int16_t handle, SelectedCard& selected) {
    if (!IsOpenHandle(handle))
        return kReaderNotOpen;
    // Done before the search, so a failed Select leaves no earlier card selected and no sector
    // logged in.
    ForgetSelection();
    const auto file = CardFileInField(folder_);
    if (!file)
        return kReaderNoCard;
    const auto card = LoadSimulatedCard(*file);
    if (!card || card->writesLeft == 0)
        return kReaderNoCard;
    selected = SelectedCard{};
    selected.tagType = card->tagType;
    selected.serialLength = static_cast<std::uint8_t>(card->serial.size());
    std::copy(card->serial.begin(), card->serial.end(), selected.serial.begin());
    selectedFile_ = *file;
    return kReaderOk;
}

// Another card in the field, an unreadable file or a used-up write count drops the selection and
// the login. The caller must then Select again, even if the same card comes back.
std::optional<SimulatedCard> SimulatedCardReader::SelectedCardStillInField() {
    if (!selectedFile_)
        return std::nullopt;
    const auto file = CardFileInField(folder_);
    std::optional<SimulatedCard> card;
    if (file && *file == *selectedFile_)
        card = LoadSimulatedCard(*file);
    if (!card || card->writesLeft == 0) {
        ForgetSelection();
        return std::nullopt;
    }
    return card;
}

std::int16_t SimulatedCardReader::Login(std::int16_t handle, std::uint8_t sector,
                                        std::uint8_t keyType, std::uint8_t /*storedKeyNumber*/,
                                        const CardKeyBytes& key) {
    if (!IsOpenHandle(handle))
        return kReaderNotOpen;
    // A new login ends the one before it even when it fails, so a later Write cannot rely on the
    // old sector.
    loggedInSector_ = -1;
    // 64 blocks in groups of 4 give sectors 0 to 15.
    if (sector >= kSimulatedBlockCount / 4 || (keyType != kKeyTypeA && keyType != kKeyTypeB)) {
        return kReaderBadArgument;
    }
    const auto card = SelectedCardStillInField();
    if (!card)
        return kReaderNoCard;
    if (card->tagType == kTagProcessor || card->tagType == kTagUltralight) {
        return kReaderCardRefused;
    }
    if (!card->KeyMatches(sector, keyType, key))
        return kReaderCardRefused;
    loggedInSector_ = sector;
    return kReaderOk;
}

std::int16_t SimulatedCardReader::Write(std::int16_t handle, std::uint8_t block,
                                        const CardBlock& data) {
    if (!IsOpenHandle(handle))
        return kReaderNotOpen;
    if (block >= kSimulatedBlockCount)
        return kReaderBadArgument;
    auto card = SelectedCardStillInField();
    if (!card)
        return kReaderNoCard;
    // Block 0 holds the serial number and is written once, at the factory.
    if (block == 0 || loggedInSector_ != block / 4)
        return kReaderCardRefused;
    // Reached only when the block's own sector is logged in: block 6 needs sector 1 (6 / 4).
    // Trailers may be written too, which changes the keys the next Login is checked against.
    card->blocks[block] = data;
    // Starting from 2, the first write saves 1 and the second saves 0. Both succeed, and the next
    // call finds no card.
    if (card->writesLeft > 0)
        --card->writesLeft;
    // A returned card implies that selectedFile_ is set. On failure the changed copy is simply
    // dropped, as the next call reads the file again.
    if (!SaveSimulatedCard(*selectedFile_, *card))
        return kReaderLinkFailed;
    return kReaderOk;
}

}  // namespace card
