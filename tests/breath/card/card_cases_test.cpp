// The station's card operations over the simulated reader, one row per case a
// card can present at the reader.
#include <gtest/gtest.h>

#include <optional>

#include "breath/card/card_check_value.h"
#include "breath/card/card_operations.h"
#include "tests/breath/card/card_folder.h"
#include "tests/support/scratch_folder.h"

namespace {

// Rows without a "key" line in their card text expect this key to be accepted.
constexpr card::CardKeyBytes kStationKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Must equal the serial line in kGoodCard: written rows compare the outcome's serial with it, and
// two rows list it as already known.
const CardSerial kCardSerial = {0xC1, 0xC2, 0xC3, 0xC4};
// Earlier content of the six data blocks, so the blocks a write reached show.
const std::string kOldData =
    "block 4 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\nblock 5 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\n"
    "block 6 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\nblock 8 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\n"
    "block 9 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\nblock 10 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\n";
// Ends with a newline so that rows can append further lines, and the test kOldData after them.
const std::string kGoodCard = "serial C1 C2 C3 C4\ntype 2\n";

struct CardCase {
    const char* name;
    std::optional<std::string> cardInField;  // card file text; nothing: an empty field
    CardPurpose purpose;
    std::vector<CardSerial> listedSerials;
    // When false, the test never opens the reader and passes -1 as the handle.
    bool readerOpen;
    CardWriteResult result;
    // Empty both for Written and for NoReader, so the message alone does not tell success from
    // failure.
    const char* message;
    // Counts a leading run: 3 means blocks 4, 5 and 6 hold new data while 8, 9 and 10 keep the
    // old.
    int blocksWritten;  // of the six, in order 4, 5, 6, 8, 9, 10
};

// A listed serial that differs from the card's, so a list that is not empty does not by itself
// refuse the card.
const CardSerial kOtherSerial = {0x01, 0x02, 0x03, 0x04};

// Values are positional and must follow the order of CardCase's fields. Names become part of the
// test names, so they must be unique and hold only letters, digits or underscores. Refusals before
// the first write expect 0 blocks; the second sector's refusal leaves 3 and the card pulled away
// leaves 2, since blocks already written are not rolled back.
const CardCase kCases[] = {
    {"Registered",
     kGoodCard,
     CardPurpose::Register,
     {kOtherSerial},
     true,
     CardWriteResult::Written,
     "",
     6},
    {"ReaderNotOpen",
     kGoodCard,
     CardPurpose::Register,
     {},
     false,
     CardWriteResult::NoReader,
     "",
     0},
    {"NoCard",
     std::nullopt,
     CardPurpose::Register,
     {},
     true,
     CardWriteResult::DetectionFail,
     "Card detection fail.",
     0},
    {"ProcessorCardTag4",
     "serial C1 C2 C3 C4\ntype 4\n",
     CardPurpose::Register,
     {},
     true,
     CardWriteResult::DetectionFail,
     "Card detection fail.",
     0},
    {"UltralightTag5",
     "serial C1 C2 C3 C4\ntype 5\n",
     CardPurpose::Erase,
     {},
     true,
     CardWriteResult::DetectionFail,
     "Card detection fail.",
     0},
    {"SevenByteSerial",
     "serial 04 C1 C2 C3 C4 C5 C6\ntype 2\n",
     CardPurpose::Register,
     {},
     true,
     CardWriteResult::DetectionFail,
     "Card detection fail.",
     0},
    // The second listed serial stands for a subject added earlier in the same visit.
    {"AlreadyRegistered",
     kGoodCard,
     CardPurpose::Register,
     {kOtherSerial, kCardSerial},
     true,
     CardWriteResult::RegisteredCard,
     "This is a registered card.",
     0},
    {"WrongKey",
     kGoodCard + "key A0 A1 A2 A3 A4 A5\n",
     CardPurpose::Register,
     {},
     true,
     CardWriteResult::WriteFail,
     "Card write fail.",
     0},
    {"SecondSectorRefusesLogin",
     kGoodCard + "block 11 A0A1A2A3A4A5FF078069FFFFFFFFFFFF\n",
     CardPurpose::Register,
     {},
     true,
     CardWriteResult::WriteFail,
     "Card write fail.",
     3},
    {"PulledAwayMidWrite",
     kGoodCard + "writes-left 2\n",
     CardPurpose::Register,
     {},
     true,
     CardWriteResult::WriteFail,
     "Card write fail.",
     2},
    // Blanking a deleted subject's card: its own serial is listed, which Erase ignores.
    {"Blanked",
     kGoodCard,
     CardPurpose::Erase,
     {kCardSerial},
     true,
     CardWriteResult::Written,
     "",
     6},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in CardCase's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const CardCase& c, std::ostream* out) {
    *out << c.name;
}

class CardCaseTest : public testing::TestWithParam<CardCase> {};

// Runs one row from the card file to the write and back to the file, so both the reported outcome
// and the bytes left on the card are checked.
TEST_P(CardCaseTest, ResultMessageAndCardContent) {
    const CardCase& c = GetParam();
    ScratchFolder scratch;
    CardFolder cards(scratch.path());
    if (c.cardInField) {
        // The old data gives all six blocks a known filling, which makes an untouched block
        // distinguishable from a written one.
        cards.WriteCard("card", *c.cardInField + kOldData);
        cards.PutInField("card");
    }
    card::SimulatedCardReader reader(scratch.path());
    const std::int16_t handle = c.readerOpen ? OpenCardReader(reader) : std::int16_t{-1};
    // Blanking is an ordinary write whose two texts are empty.
    const auto fields = c.purpose == CardPurpose::Register
                            ? CardSubjectFields::FromTexts("ID42", "Robin Park")
                            : CardSubjectFields::FromTexts("", "");

    const CardWriteOutcome outcome =
        WriteSubjectCard(reader, handle, kStationKey, fields, c.purpose, c.listedSerials);

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_STREQ(CardWriteMessage(outcome.result), c.message);
    // Serial and check value are compared only after a complete write; for other results the test
    // demands nothing of them.
    if (c.result == CardWriteResult::Written) {
        EXPECT_EQ(outcome.serial, kCardSerial);
        EXPECT_EQ(outcome.checkValue, CardFieldsCheckValue(fields));
    }
    // With an empty field there is no card file to read back.
    if (!c.cardInField)
        return;
    const card::SimulatedCard card = cards.ReadCard("card");
    const CardWriteArea area = MakeCardWriteArea(fields);
    // Block 7 is left out because it is the sector trailer, which holds keys and access bits
    // rather than data.
    const int blocks[] = {4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 6; ++i) {
        card::CardBlock expected;
        if (i < c.blocksWritten) {
            // The write area is laid end to end over the six blocks: i = 3 takes bytes 48 to 63,
            // which belong in block 8.
            std::copy_n(area.begin() + i * 16, 16, expected.begin());
        } else {
            // The filling that kOldData gave the block.
            expected.fill(0xEE);
        }
        EXPECT_EQ(card.blocks[blocks[i]], expected) << "block " << blocks[i];
    }
    if (c.result == CardWriteResult::Written) {
        // What a reader of the card finds: the check value over the fields on the card.
        std::uint8_t onCard[32];
        // Blocks 4 and 5 together make 32 bytes: 30 of fields, then the check value in the last
        // two.
        std::copy_n(card.blocks[4].begin(), 16, onCard);
        std::copy_n(card.blocks[5].begin(), 16, onCard + 16);
        // The low byte comes first: 0x34 followed by 0x12 reads as 0x1234.
        EXPECT_EQ(onCard[30] | onCard[31] << 8, CardCheckValue(onCard, 30));
    }
}

// Names each case after its row, so a failure reads as
// Cards/CardCaseTest.ResultMessageAndCardContent/WrongKey.
INSTANTIATE_TEST_SUITE_P(Cards, CardCaseTest, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(RegisteredCard, MatchesAllFourBytesOfAnyListedSerial) {
    const std::vector<CardSerial> listed = {{1, 2, 3, 4}, {9, 9, 9, 9}};
    EXPECT_TRUE(IsRegisteredCard({9, 9, 9, 9}, listed));
    // Near misses in the last byte and then in the first show that no end of the serial is
    // ignored.
    EXPECT_FALSE(IsRegisteredCard({1, 2, 3, 5}, listed));
    EXPECT_FALSE(IsRegisteredCard({0, 2, 3, 4}, listed));
    EXPECT_FALSE(IsRegisteredCard({1, 2, 3, 4}, {}));
}

}  // namespace
