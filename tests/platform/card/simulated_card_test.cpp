/*
 * Checks the file-backed card and its reader from the text format up to whole card operations.
 * Card texts are parsed and formatted first, then a folder's "field" entry decides which card file
 * is present, and the reader opens, selects, logs in and writes through that entry. The reader
 * tests share a fixture whose folder holds two cards, and they confirm results by loading the card
 * file again, not by asking the reader. The last test covers how a tag type is carried in an
 * answer to reset.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/card/pcsc_card_reader.h"
#include "platform/card/simulated_card.h"
#include "tests/support/scratch_folder.h"
#include "tools/card_sim_vpcd/contactless_card_emulation.h"

namespace {

using card::CardBlock;
using card::CardKeyBytes;
constexpr CardKeyBytes kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// when the next line reads it. An existing file is truncated, and a symbolic link is followed.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(SimulatedCardFile, BlankCardHasItsSerialAndFactoryTrailers) {
    const auto card = card::ParseSimulatedCard("# a card\nserial 1a 2b 3c 4d\ntype 2\n");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->serial, (std::vector<std::uint8_t>{0x1A, 0x2B, 0x3C, 0x4D}));
    // Byte 4 is the exclusive-or of the four serial bytes: 1A ^ 2B = 31, ^ 3C = 0D, ^ 4D = 40, all
    // in hexadecimal.
    EXPECT_EQ(card->blocks[0][4], 0x1A ^ 0x2B ^ 0x3C ^ 0x4D);
    EXPECT_TRUE(card->KeyMatches(15, card::kKeyTypeA, kFactoryKey));
    // Sectors have four blocks, so block 7 is the last of sector 1 and holds its trailer, while
    // block 5 is a data block and starts as zeros.
    EXPECT_EQ(card->blocks[7][6], 0xFF);
    EXPECT_EQ(card->blocks[7][9], 0x69);
    EXPECT_EQ(card->blocks[5], CardBlock{});

    // Formatting and parsing again must lose nothing, because a card is stored as this text.
    const auto again = card::ParseSimulatedCard(card::FormatSimulatedCard(*card));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->blocks, card->blocks);
    EXPECT_EQ(again->tagType, card->tagType);
}

TEST(SimulatedCardFile, MalformedFilesAreNoCard) {
    // Each text breaks one rule: no serial, a serial ending in half a byte, a block past 63, block
    // data shorter than 16 bytes, an unknown word, a two-byte key, a negative type.
    for (const char* text : {"type 2\n", "serial 1A 2B 3\n",
                             "serial 1A2B3C4D\nblock 64 "
                             "00000000000000000000000000000000\n",
                             "serial 1A2B3C4D\nblock 4 0000\n", "serial 1A2B3C4D\ncolour red\n",
                             "serial 1A2B3C4D\nkey FF FF\n", "serial 1A2B3C4D\ntype -1\n"}) {
        EXPECT_FALSE(card::ParseSimulatedCard(text)) << text;
    }
}

TEST(SimulatedCardField, OnlyCardsOfTheFolderItselfAreInTheField) {
    ScratchFolder scratch;
    const std::filesystem::path folder = scratch.path() + "cards";
    std::filesystem::create_directory(folder);
    WriteText(folder / "a", "serial 01 02 03 04\n");
    // A well-formed card, so the refusals below are due to where it lies and not to its content.
    WriteText(scratch.path() + "outside", "serial 05 06 07 08\n");
    EXPECT_FALSE(card::CardFileInField(folder));

    // The link target is relative and resolves against the folder holding the link.
    std::filesystem::create_symlink("a", folder / "field");
    EXPECT_EQ(card::CardFileInField(folder), folder / "a");

    std::filesystem::remove(folder / "field");
    std::filesystem::create_symlink("../outside", folder / "field");
    EXPECT_FALSE(card::CardFileInField(folder));

    // The link must go before the text is written: the stream would follow it and overwrite the
    // outside card, leaving "field" a link.
    std::filesystem::remove(folder / "field");
    // A plain file holding the card's name serves as well as a link, and the same limit to the
    // folder applies to it.
    WriteText(folder / "field", "a\n");
    EXPECT_EQ(card::CardFileInField(folder), folder / "a");
    WriteText(folder / "field", "../outside\n");
    EXPECT_FALSE(card::CardFileInField(folder));
}

// Starts each test with card a in the field, port 0 open and the card selected, but no sector
// logged into. Card b differs in its serial and accepts a single write.
class SimulatedReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        WriteText(scratch_.path() + "a", "serial 01 02 03 04\ntype 2\n");
        WriteText(scratch_.path() + "b", "serial 05 06 07 08\ntype 2\nwrites-left 1\n");
        std::filesystem::create_symlink("a", scratch_.path() + "field");
        ASSERT_EQ(reader_.Open(0), 0);
        ASSERT_EQ(reader_.Select(0, selected_), card::kReaderOk);
    }
    // Changes the card behind the reader's back: the reader is not told, and must notice at its
    // next operation.
    void Swap(const char* name) {
        std::filesystem::remove(scratch_.path() + "field");
        std::filesystem::create_symlink(name, scratch_.path() + "field");
    }
    // Must stay declared before reader_, whose initializer takes the folder's path from it.
    ScratchFolder scratch_;
    card::SimulatedCardReader reader_{scratch_.path()};
    card::SelectedCard selected_;
    CardBlock data_ = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(SimulatedReaderTest, OpensOnlyPortZeroOfAnExistingFolder) {
    card::SimulatedCardReader missing(scratch_.path() + "none");
    EXPECT_LT(missing.Open(0), 0);
    EXPECT_LT(reader_.Open(1), 0);
    // Port 1 is reported as not open although port 0 of the same reader is open.
    EXPECT_EQ(reader_.Select(1, selected_), card::kReaderNotOpen);
}

TEST_F(SimulatedReaderTest, WritesOnlyBlocksOfTheSectorLoggedInto) {
    // Selecting alone gives no right to write. After the login to sector 1 its blocks 4 to 7 are
    // in reach, so block 8, the first of sector 2, is still refused.
    EXPECT_EQ(reader_.Write(0, 4, data_), card::kReaderCardRefused);
    ASSERT_EQ(reader_.Login(0, 1, card::kKeyTypeA, 0, kFactoryKey), card::kReaderOk);
    EXPECT_EQ(reader_.Write(0, 8, data_), card::kReaderCardRefused);
    EXPECT_EQ(reader_.Write(0, 6, data_), card::kReaderOk);
    EXPECT_EQ(card::LoadSimulatedCard(scratch_.path() + "a")->blocks[6], data_);
    // The serial number block is the factory's.
    ASSERT_EQ(reader_.Login(0, 0, card::kKeyTypeA, 0, kFactoryKey), card::kReaderOk);
    // Refused even with sector 0 logged into, so this is a rule of the block and not a missing
    // login.
    EXPECT_EQ(reader_.Write(0, 0, data_), card::kReaderCardRefused);
    // Sectors run from 0 to 15. A sector or key type out of range is a bad argument, distinct from
    // a refusal by the card.
    EXPECT_EQ(reader_.Login(0, 16, card::kKeyTypeA, 0, kFactoryKey), card::kReaderBadArgument);
    EXPECT_EQ(reader_.Login(0, 1, 0x42, 0, kFactoryKey), card::kReaderBadArgument);
}

TEST_F(SimulatedReaderTest, ACardSwappedAfterLoginIsNotWritten) {
    ASSERT_EQ(reader_.Login(0, 1, card::kKeyTypeA, 0, kFactoryKey), card::kReaderOk);
    Swap("b");
    // The login belonged to card a. The write reports no card and must leave b untouched, although
    // b would accept the same key.
    EXPECT_EQ(reader_.Write(0, 4, data_), card::kReaderNoCard);
    EXPECT_EQ(card::LoadSimulatedCard(scratch_.path() + "b")->blocks[4], CardBlock{});
}

TEST_F(SimulatedReaderTest, ACardWithNoWritesLeftHasLeftTheField) {
    Swap("b");
    ASSERT_EQ(reader_.Select(0, selected_), card::kReaderOk);
    ASSERT_EQ(reader_.Login(0, 1, card::kKeyTypeA, 0, kFactoryKey), card::kReaderOk);
    EXPECT_EQ(reader_.Write(0, 4, data_), card::kReaderOk);
    // The first write used up b's single one. From then on the card counts as gone, for Select
    // too, although "field" still links to it.
    EXPECT_EQ(reader_.Write(0, 5, data_), card::kReaderNoCard);
    EXPECT_EQ(reader_.Select(0, selected_), card::kReaderNoCard);
}

// The card file holds key A in its trailers after a write: it keeps its mode
// (and owner), and a link planted at the old temporary name is not followed.
TEST_F(SimulatedReaderTest, AWrittenCardFileKeepsItsModeAndFollowsNoPlantedLink) {
    const std::string card = scratch_.path() + "a";
    const std::string planted = scratch_.path() + "planted";
    WriteText(planted, "someone else's file\n");
    ASSERT_EQ(chmod(card.c_str(), 0600), 0);
    std::filesystem::create_symlink(planted, card + ".new");
    struct stat before {};
    ASSERT_EQ(stat(card.c_str(), &before), 0);

    ASSERT_EQ(reader_.Login(0, 1, card::kKeyTypeA, 0, kFactoryKey), card::kReaderOk);
    ASSERT_EQ(reader_.Write(0, 4, data_), card::kReaderOk);

    struct stat after {};
    ASSERT_EQ(stat(card.c_str(), &after), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits to compare.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(card::LoadSimulatedCard(card)->blocks[4], data_);
    std::ifstream plantedFile(planted);
    // Writing through the planted link would have changed this text; the link itself must also
    // remain, neither replaced nor removed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(plantedFile), {}),
              "someone else's file\n");
    EXPECT_TRUE(std::filesystem::is_symlink(card + ".new"));
    // Nothing else is left beside the card.
    int entries = 0;
    for (const auto& item : std::filesystem::directory_iterator(scratch_.path())) {
        (void)item;
        ++entries;
    }
    // A temporary file left behind by the write would make this six.
    EXPECT_EQ(entries, 5);  // a, b, field, planted, a.new
}

TEST(ContactlessAnswerToReset, TagTypesSurviveTheReadersAnswer) {
    for (std::uint8_t type : {card::kTagClassicMini, card::kTagClassic1K, card::kTagClassic4K,
                              card::kTagProcessor, card::kTagUltralight}) {
        const auto atr = AnswerToResetForTagType(type);
        // The emulation's answer and the reader's decoding must be inverses for these types, or a
        // card would change type on its way through the reader.
        EXPECT_EQ(card::TagTypeFromAnswerToReset(atr.data(), atr.size()), type);
    }
    const std::uint8_t contactCard[] = {0x3B, 0x95, 0x13, 0x81, 0x01, 0x80, 0x73, 0xFF, 0x01, 0x00};
    EXPECT_EQ(card::TagTypeFromAnswerToReset(contactCard, sizeof contactCard), card::kTagProcessor);
}

}  // namespace
