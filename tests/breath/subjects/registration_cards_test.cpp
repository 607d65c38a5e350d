// Registration with the card system on, over the simulated reader: each new
// subject's card written, a listed card refused, the deleted subject's card
// blanked, and the messages of every card problem.
#include "breath/card/card_check_value.h"
#include "tests/breath/subjects/registration_fixture.h"
#include "tests/support/log_recorder.h"

namespace {

// Drives the registration dialog by its edits and buttons while a simulated reader serves cards
// described as text in a folder. A test turns the card system on, opens the dialog and, where a
// card is wanted, puts one in the field before it registers or deletes. The outcome is then
// checked in the messages shown, the dialog's rows and the card's blocks, and in places the saved
// configuration or the log. Messages pile up in one recorder until cleared, so a test clears it
// when it needs to see the next one alone.
const char kCardA[] = "serial A1 A2 A3 A4\ntype 2\n";
const char kCardB[] = "serial B1 B2 B3 B4\ntype 2\n";

class RegistrationCardsTest : public RegistrationTest {
  protected:
    void SetUp() override {
        RegistrationTest::SetUp();
        // Cuts the base fixture's list, 300 subjects from ID0 to ID299, to three, so one
        // registration makes four rows and two make five.
        KeepEntries(3);
        cardFolder_.WriteCard("a", kCardA);
        cardFolder_.WriteCard("b", kCardB);
    }
    card::CardBlock Block(const char* card, int block) const {
        return cardFolder_.ReadCard(card).blocks[static_cast<std::size_t>(block)];
    }
};

TEST_F(RegistrationCardsTest, EachNewSubjectsCardIsWrittenAndAListedCardRefused) {
    UseCards();
    BreathRegistrationDialog& dialog = Open();
    cardFolder_.PutInField("a");
    Register("NEW", "NEW NAME");
    EXPECT_TRUE(messages_.texts().empty());
    ASSERT_EQ(dialog.rows().size(), 4u);
    const BreathSubjectEntry& entry = dialog.rows().back().entry;
    EXPECT_EQ(std::vector<std::uint8_t>(entry.cardSerial, entry.cardSerial + 4),
              (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
    // The card holds the entry's bytes 0-29 and the check value the entry keeps.
    const card::CardBlock block4 = Block("a", 4);
    // The 30 bytes split as 16 in block 4 and 14 in block 5, which leaves bytes 14 and 15 there
    // for the check value, low byte first: 0x34 then 0x12 reads as 0x1234.
    const card::CardBlock block5 = Block("a", 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block4.data())), "NEW");
    EXPECT_EQ(block5[14] | (block5[15] << 8), entry.cardCheck);
    // Computed over the entry's own memory, so the struct's first 30 bytes must stay exactly what
    // goes on the card.
    EXPECT_EQ(CardCheckValue(reinterpret_cast<const std::uint8_t*>(&entry), 30), entry.cardCheck);

    // The same card again, for another subject of this visit: refused.
    Register("OTHER", "OTHER NAME");
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"This is a registered card."});
    EXPECT_EQ(dialog.rows().size(), 4u);

    Press(kBreathRegistrationExitButton);
    BreathConfig saved;
    ASSERT_TRUE(LoadBreathConfig(saved, configPath()).opened);
    ASSERT_EQ(saved.subjects.size(), 4u);
    EXPECT_EQ(saved.subjects[3].cardCheck, entry.cardCheck);
    EXPECT_EQ(saved.subjects[3].cardSerial[0], 0xA1);
}

TEST_F(RegistrationCardsTest, TheLogNamesSubjectsByIdWithoutNamesOrTheCardKey) {
    LogRecorder log;
    UseCards({0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5});
    cardFolder_.WriteCard("keyed", "serial C1 C2 C3 C4\ntype 2\nkey A0 B1 C2 D3 E4 F5\n");
    Open();
    cardFolder_.PutInField("keyed");
    Register("NEW", "SECRET NAME");
    Delete("NEW", "SECRET NAME");
    // The card work has to succeed first; if it had stopped early, finding no secret in the log
    // would prove little.
    ASSERT_TRUE(messages_.texts().empty()) << messages_.texts().front();

    EXPECT_TRUE(log.Contains("breath.subjects: Subject registered: ID NEW")) << log.text();
    EXPECT_TRUE(log.Contains("breath.subjects: Subject deleted: ID NEW")) << log.text();
    // The key's first two bytes are sought in several spellings, with 0xA0 and 0xB1 also as
    // decimal 160 and 177.
    for (const char* secret : {"SECRET", "A0 B1", "A0B1", "a0 b1", "a0b1", "0xa0", "160, 177"}) {
        EXPECT_FALSE(log.Contains(secret)) << secret << " in\n" << log.text();
    }
}

struct CardProblem {
    const char* name;
    const char* cardText;  // nullptr: no card in the field
    const char* message;
};

TEST_F(RegistrationCardsTest, ACardProblemRegistersNothingAndSaysWhy) {
    // The first four cases stop at detection: no card, a type other than 2, or a serial of seven
    // bytes instead of four. The last two cards are detected and fail in the write, one for its
    // key and one because it leaves the field.
    const CardProblem problems[] = {
        {"no card", nullptr, "Card detection fail."},
        {"processor card", "serial C1 C2 C3 C4\ntype 4\n", "Card detection fail."},
        {"ultralight", "serial C1 C2 C3 C4\ntype 5\n", "Card detection fail."},
        {"seven-byte serial", "serial C1 C2 C3 C4 C5 C6 C7\ntype 2\n", "Card detection fail."},
        {"other key", "serial C1 C2 C3 C4\ntype 2\nkey A0 A1 A2 A3 A4 A5\n", "Card write fail."},
        {"taken away mid-write", "serial C1 C2 C3 C4\ntype 2\nwrites-left 2\n", "Card write fail."},
    };
    UseCards();
    BreathRegistrationDialog& dialog = Open();
    for (const CardProblem& problem : problems) {
        SCOPED_TRACE(problem.name);
        messages_.clear();
        if (problem.cardText == nullptr) {
            cardFolder_.EmptyField();
        } else {
            cardFolder_.WriteCard("c", problem.cardText);
            cardFolder_.PutInField("c");
        }
        Register("NEW", "NEW NAME");
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{problem.message});
        EXPECT_EQ(dialog.rows().size(), 3u);
    }
    // The blocks written before the card left stay on it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Block("c", 4).data())), "NEW");
}

TEST_F(RegistrationCardsTest, DeletingBlanksTheSubjectsOwnCardOnly) {
    UseCards();
    BreathRegistrationDialog& dialog = Open();
    cardFolder_.PutInField("a");
    Register("NEW", "NEW NAME");
    cardFolder_.PutInField("b");
    Register("NEW2", "NEW NAME2");
    ASSERT_EQ(dialog.rows().size(), 5u);

    // Card B in the field belongs to NEW2, not NEW.
    Delete("NEW", "NEW NAME");
    // The card is compared before anything is removed, so a wrong card leaves the row in place.
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Card data mismatch. Can not delete."});
    EXPECT_EQ(dialog.rows().size(), 5u);

    messages_.clear();
    cardFolder_.PutInField("a");
    Delete("NEW", "NEW NAME");
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_EQ(dialog.rows().size(), 4u);
    // Blank fields with a valid check value over them.
    const card::CardBlock block4 = Block("a", 4);
    const card::CardBlock block5 = Block("a", 5);
    EXPECT_EQ(block4, card::CardBlock{});
    const std::uint8_t blank[30] = {};
    const std::uint16_t check = CardCheckValue(blank, sizeof blank);
    EXPECT_EQ(block5[14] | (block5[15] << 8), check);

    // No card: the question decides.
    cardFolder_.EmptyField();
    messages_.clear();
    Delete("NEW2", "NEW NAME2");
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{kBreathDeleteAnywayText});
    EXPECT_EQ(dialog.rows().size(), 4u);
    // The Delete above ran without a Yes and kept the row; the same request now removes it.
    messages_.setYesNoAnswer(MessageAnswer::Yes);
    Delete("NEW2", "NEW NAME2");
    EXPECT_EQ(dialog.rows().size(), 3u);
    EXPECT_NE(Block("b", 4), card::CardBlock{});  // card B was not touched
}

// The operator picks a subject in the list, finds no card for it and deletes
// it anyway: the list and the edits then stand on the same subject, and the
// next Delete removes that one.
TEST_F(RegistrationTest, DeleteAnywayLeavesTheListAndTheEditsOnTheSameSubject) {
    UseCards();
    BreathRegistrationDialog& dialog = Open();
    messages_.setYesNoAnswer(MessageAnswer::Yes);
    const auto edits = [&] {
        return dialog.control(kBreathRegistrationIdEdit)->property("text").toString() + '/' +
               dialog.control(kBreathRegistrationNameEdit)->property("text").toString();
    };
    // Gives the ID and name of the one selected row; with none or several selected it gives their
    // count instead, a text that matches no subject.
    const auto highlighted = [&] {
        const QModelIndexList rows = dialog.list()->selectionModel()->selectedRows();
        return rows.size() == 1 ? Cell(rows.front().row(), 1) + '/' + Cell(rows.front().row(), 2)
                                : QStringLiteral("%1 rows highlighted").arg(rows.size());
    };
    // Presses the button without typing, so Delete acts on whatever the step before left in the
    // edits.
    const auto pressDelete = [&] {
        QTest::mouseClick(dialog.control(kBreathRegistrationDeleteButton), Qt::LeftButton);
        WaitForCard();
    };
    // Ids start at ID0, so row index 2 holds ID2. visualRect is in viewport coordinates, which is
    // why the click goes to the viewport.
    const QRect third = dialog.list()->visualRect(dialog.list()->model()->index(2, 1));
    QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_EQ(edits(), "ID2/NAME2");

    pressDelete();
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{kBreathDeleteAnywayText});
    EXPECT_EQ(FindBreathRow(dialog.rows(), "ID2", "NAME2"), -1);
    EXPECT_EQ(highlighted(), edits());
    // ID3 moved up into the deleted row's place and takes over the highlight and the edits.
    EXPECT_EQ(edits(), "ID3/NAME3");

    pressDelete();
    EXPECT_EQ(FindBreathRow(dialog.rows(), "ID3", "NAME3"), -1);
    EXPECT_NE(FindBreathRow(dialog.rows(), "ID4", "NAME4"), -1);
    EXPECT_EQ(dialog.rows().size(), 298u);
    EXPECT_EQ(highlighted(), edits());

    // The last row deleted: the one before it takes the highlight.
    const int last = static_cast<int>(dialog.rows().size()) - 1;
    dialog.list()->selectRow(last);
    pressDelete();
    EXPECT_EQ(dialog.rows().size(), 297u);
    EXPECT_EQ(highlighted(), edits());
    EXPECT_EQ(edits(), "ID298/NAME298");
}

TEST_F(RegistrationCardsTest, WithoutAReaderRegisterIsSilentAndDeleteAsks) {
    config_.settings.useCardSystem = 1;  // no reader opened
    BreathRegistrationDialog& dialog = Open();
    Register("NEW", "NEW NAME");
    EXPECT_TRUE(messages_.texts().empty());
    // Silent does not mean registered: with no reader the row count stays at three.
    EXPECT_EQ(dialog.rows().size(), 3u);
    messages_.setYesNoAnswer(MessageAnswer::Yes);
    Delete("ID1", "NAME1");
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{kBreathDeleteAnywayText});
    EXPECT_EQ(dialog.rows().size(), 2u);
}

TEST_F(RegistrationCardsTest, WhileACardIsWrittenTheButtonsWait) {
    UseCards();
    BreathRegistrationDialog& dialog = Open();
    cardFolder_.PutInField("a");
    // Typed and pressed step by step, with WaitForCard left for later, so that the checks below
    // run while the write is still going.
    Type("NEW", "NEW NAME");
    Press(kBreathRegistrationRegisterButton);
    EXPECT_TRUE(dialog.busy());
    EXPECT_FALSE(dialog.control(kBreathRegistrationExitButton)->isEnabled());
    WaitForCard();
    EXPECT_TRUE(dialog.control(kBreathRegistrationExitButton)->isEnabled());
    EXPECT_EQ(dialog.rows().size(), 4u);
}

}  // namespace
