// One register-and-erase run of the station's card operations, over the
// simulated reader and over the real PC/SC stack (pcscd with the virtual
// reader and our card program in it).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "breath/card/card_check_value.h"
#include "breath/card/card_operations.h"
#include "platform/card/pcsc_card_reader.h"
#include "tests/breath/card/card_folder.h"
#include "tests/breath/card/private_pcscd.h"
#include "tests/support/scratch_folder.h"

namespace {

// Opens the cards whose file has no `key` line; the wrong-key test gives its card another one.
constexpr card::CardKeyBytes kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::vector<std::uint8_t> kSerialA = {0x11, 0x22, 0x33, 0x44};
const std::vector<std::uint8_t> kSerialB = {0x55, 0x66, 0x77, 0x88};

// The six data blocks of sectors 1 and 2, as one 96-byte area.
CardWriteArea AreaOnCard(const card::SimulatedCard& card) {
    CardWriteArea area{};
    int offset = 0;
    // Block 7 is left out because it is the trailer of sector 1, which holds keys and access bits
    // instead of data. Block 8 therefore follows block 6 directly and starts at byte 48 of the
    // area.
    for (int block : {4, 5, 6, 8, 9, 10}) {
        std::copy(card.blocks[block].begin(), card.blocks[block].end(), area.begin() + offset);
        offset += card::kBlockSize;
    }
    return area;
}

enum class Backend { Simulated, Pcsc };

// Each test body runs once per backend. Both read the same card files, so a test prepares and
// inspects cards through cards_ and never needs to know which reader is behind reader_.
class CardRunTest : public testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Simulated) {
            cards_ = std::make_unique<CardFolder>(scratch_.path());
            reader_ = std::make_unique<card::SimulatedCardReader>(scratch_.path());
        } else {
            std::string whyNot;
            PrivatePcscd* pcscd = PrivatePcscd::Shared(whyNot);
            // Skipping in SetUp also keeps the test body from running, so no test sees the null
            // reader_ or the handle of -1.
            if (!pcscd)
                GTEST_SKIP() << "PC/SC run skipped: " << whyNot;
            cards_ = std::make_unique<CardFolder>(pcscd->cardsFolder());
            // The pcscd instance and its cards folder are shared by the whole test program, so
            // cards left by an earlier test must go first. The simulated backend gets a new
            // scratch folder for each test.
            cards_->Clear();
            reader_ = std::make_unique<card::PcscCardReader>(pcscd->readerName());
        }
        handle_ = OpenCardReader(*reader_);
        ASSERT_GE(handle_, 0);
    }

    // Waits until the reader reports `serial` in its field (at once for the
    // simulated reader; pcscd notices a card change at its next poll).
    void AwaitCard(const std::vector<std::uint8_t>& serial) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            card::SelectedCard selected;
            // The length is compared as well as the bytes: a longer serial that merely begins with
            // the wanted four bytes must not pass for the wanted card.
            if (reader_->Select(handle_, selected) == card::kReaderOk &&
                std::equal(serial.begin(), serial.end(), selected.serial.begin()) &&
                selected.serialLength == serial.size()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the card did not reach the reader";
    }

    void AwaitNoCard() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        card::SelectedCard selected;
        // Any answer other than kReaderOk ends the wait, so this shows that no card can be
        // selected, not why.
        while (reader_->Select(handle_, selected) == card::kReaderOk) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the card stayed in the field";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The file is written before the card enters the field, so the reader never meets a card
    // without its contents. The wait then keeps the test from writing to a card the reader has not
    // yet noticed.
    void PutCard(const std::string& name, const std::string& text,
                 const std::vector<std::uint8_t>& serial) {
        cards_->WriteCard(name, text);
        cards_->PutInField(name);
        AwaitCard(serial);
    }

    ScratchFolder scratch_;
    std::unique_ptr<CardFolder> cards_;
    std::unique_ptr<card::CardReader> reader_;
    std::int16_t handle_ = -1;
};

TEST_P(CardRunTest, RegistersThenRefusesTheListedCardThenBlanksIt) {
    PutCard("a", "serial 11 22 33 44\ntype 2\n", kSerialA);
    const auto fields = CardSubjectFields::FromTexts("ID7", "Jordan Lee");

    const CardWriteOutcome registered =
        WriteSubjectCard(*reader_, handle_, kFactoryKey, fields, CardPurpose::Register, {});
    // An ASSERT, since the later steps build on this one: the returned serial becomes the list
    // that refuses the second write, and the card's contents are compared again after it.
    ASSERT_EQ(registered.result, CardWriteResult::Written);
    EXPECT_EQ(registered.serial, (CardSerial{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(registered.checkValue, CardFieldsCheckValue(fields));
    EXPECT_EQ(AreaOnCard(cards_->ReadCard("a")), MakeCardWriteArea(fields));

    // The same card for another subject, while the first is listed: refused, nothing written.
    const std::vector<CardSerial> listed = {registered.serial};
    const CardWriteOutcome again =
        WriteSubjectCard(*reader_, handle_, kFactoryKey, CardSubjectFields::FromTexts("ID8", "Sam"),
                         CardPurpose::Register, listed);
    EXPECT_EQ(again.result, CardWriteResult::RegisteredCard);
    EXPECT_EQ(AreaOnCard(cards_->ReadCard("a")), MakeCardWriteArea(fields));

    // Deleting the subject blanks its card (the listed serial does not matter then).
    const CardWriteOutcome erased =
        WriteSubjectCard(*reader_, handle_, kFactoryKey, CardSubjectFields::FromTexts("", ""),
                         CardPurpose::Erase, listed);
    ASSERT_EQ(erased.result, CardWriteResult::Written);
    const CardWriteArea blank = AreaOnCard(cards_->ReadCard("a"));
    // The first 30 bytes of an erased card are zero and the next two hold their check value, low
    // byte first. Bytes 34 12 would read as 0x1234, as the shift binds tighter than the OR.
    EXPECT_TRUE(std::all_of(blank.begin(), blank.begin() + 30, [](auto b) { return b == 0; }));
    EXPECT_EQ(blank[30] | blank[31] << 8, CardCheckValue(blank.data(), 30));
}

TEST_P(CardRunTest, CardPulledAwayMidWriteKeepsTheBlocksWrittenSoFar) {
    // With `writes-left 2` the card takes two block writes and fails the third. Blocks 4 and 5 are
    // thus written and block 6 is not.
    PutCard("b", "serial 55 66 77 88\ntype 2\nwrites-left 2\n", kSerialB);
    const auto fields = CardSubjectFields::FromTexts("ID9", "Alex");

    const CardWriteOutcome outcome =
        WriteSubjectCard(*reader_, handle_, kFactoryKey, fields, CardPurpose::Register, {});
    EXPECT_EQ(outcome.result, CardWriteResult::WriteFail);
    EXPECT_STREQ(CardWriteMessage(outcome.result), "Card write fail.");
    const card::SimulatedCard card = cards_->ReadCard("b");
    const CardWriteArea written = MakeCardWriteArea(fields);
    EXPECT_TRUE(std::equal(card.blocks[4].begin(), card.blocks[4].end(), written.begin()));
    // Block 5 holds the second 16 bytes of the area, hence the offset.
    EXPECT_TRUE(std::equal(card.blocks[5].begin(), card.blocks[5].end(), written.begin() + 16));
    EXPECT_EQ(card.blocks[6], card::CardBlock{});
}

TEST_P(CardRunTest, WrongKeyAndEmptyFieldAreRefused) {
    // The card's key differs from the one the station logs in with, so the write ends as
    // WriteFail, the same result as a card lost midway. The all-zero area shows that no block was
    // changed.
    PutCard("c", "serial 55 66 77 88\ntype 2\nkey A0 A1 A2 A3 A4 A5\n", kSerialB);
    const auto fields = CardSubjectFields::FromTexts("ID3", "Chris");
    EXPECT_EQ(
        WriteSubjectCard(*reader_, handle_, kFactoryKey, fields, CardPurpose::Register, {}).result,
        CardWriteResult::WriteFail);
    EXPECT_EQ(AreaOnCard(cards_->ReadCard("c")), CardWriteArea{});

    cards_->EmptyField();
    // pcscd may go on reporting the removed card for a moment. Writing before it notices could
    // meet the old card instead of the empty field this check is about.
    AwaitNoCard();
    EXPECT_EQ(
        WriteSubjectCard(*reader_, handle_, kFactoryKey, fields, CardPurpose::Register, {}).result,
        CardWriteResult::DetectionFail);
}

INSTANTIATE_TEST_SUITE_P(Backends, CardRunTest, testing::Values(Backend::Simulated, Backend::Pcsc),
                         [](const auto& caseInfo) {
                             // These names end the test names, so a failure or a skip tells which
                             // backend it belongs to. GoogleTest accepts only letters, digits and
                             // underscores here, and each name must be unique.
                             return caseInfo.param == Backend::Simulated ? "SimulatedReader"
                                                                         : "PcscdVirtualReader";
                         });

}  // namespace
