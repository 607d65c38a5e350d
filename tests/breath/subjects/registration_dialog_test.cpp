// The Breath registration dialog without cards: unique IDs and names, delete,
// the shared sort, room for more subjects, and what Exit writes.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/breath/open_boxes.h"
#include "tests/breath/subjects/registration_fixture.h"

namespace {

// One press of Register and the message it should bring. The cases run in order against one open
// dialog, so a subject registered by one case is still in the list for the next.
struct RegisterCase {
    const char* id;
    const char* name;
    const char* message;  // nullptr: registered
};

TEST_F(RegistrationTest, RegisterRefusesTakenIdsAndNamesTheFirstMatchingRowDeciding) {
    // The loaded table holds ID0 to ID299 with NAME0 to NAME299, so ID5 and NAME3 are taken while
    // ID300 is the first free number. The two accepted cases come last and become rows 301 and
    // 302.
    const RegisterCase cases[] = {
        {"ID5", "NEW NAME", kBreathIdNotAvailableText},
        {"NEWID", "NAME3", kBreathNameNotAvailableText},
        // ID7 is on row 8, NAME2 on row 3: the earlier row decides.
        {"ID7", "NAME2", kBreathNameNotAvailableText},
        // Case counts.
        {"id5", "name5", nullptr},
        {"ID300", "NAME300", nullptr},
    };
    BreathRegistrationDialog& dialog = Open();
    // The expected row count. It rises only in the accepted branch, so the comparison at the end
    // of each pass also proves that a refused entry added no row.
    int rows = dialog.list()->rowCount();
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.id);
        // The recorder keeps adding up. Without clearing it, the second refusal would be compared
        // with two messages instead of one.
        messages_.clear();
        Register(c.id, c.name);
        if (c.message == nullptr) {
            EXPECT_TRUE(messages_.texts().empty());
            ++rows;
            // Cell counts rows from 0 while the "NO" column counts from 1: after the first
            // accepted case rows is 301, and the cell in row 300 must read "301".
            EXPECT_EQ(Cell(rows - 1, 0), QString::number(rows));
            EXPECT_EQ(Cell(rows - 1, 1), c.id);
            EXPECT_EQ(Cell(rows - 1, 2), c.name);
        } else {
            EXPECT_EQ(messages_.texts(), std::vector<std::string>{c.message});
        }
        EXPECT_EQ(dialog.list()->rowCount(), rows);
    }
    // Only 9 and 19 characters are taken from the edits.
    EXPECT_EQ(dialog.control(kBreathRegistrationIdEdit)->property("maxLength").toInt(), 9);
    EXPECT_EQ(dialog.control(kBreathRegistrationNameEdit)->property("maxLength").toInt(), 19);
}

TEST_F(RegistrationTest, ExitSavesTheKeptSubjectsInStoredOrderThenTheNewOnes) {
    // Leaves ID0 to ID4 before the dialog opens, so that ID9 has no match and the saved list is
    // short enough to compare in full.
    KeepEntries(5);
    BreathRegistrationDialog& dialog = Open();
    Delete("ID9", "NAME9");
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{kBreathNoMatchText});
    Delete("ID2", "NAME2");
    // The rows below keep their numbers until the next sort.
    EXPECT_EQ(Cell(2, 0), "4");
    EXPECT_EQ(Cell(2, 1), "ID3");
    Register("NEW", "NEW NAME");
    Press(kBreathRegistrationExitButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Read back into a separate config, so the checks below cover what reached the disk and not
    // what is left in memory.
    BreathConfig saved;
    ASSERT_TRUE(LoadBreathConfig(saved, configPath()).opened);
    const char* expected[] = {"ID0", "ID1", "ID3", "ID4", "NEW"};
    ASSERT_EQ(saved.subjects.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(saved.subjects[i].id, expected[i]);
        // Positions are renumbered without gaps on saving: ID3 was loaded with position 3 and is
        // stored with 2, and NEW gets 4.
        EXPECT_EQ(saved.subjects[i].position, i);
    }
    // The file keeps its length; only the counted entries are read.
    EXPECT_EQ(std::filesystem::file_size(configPath()), 12036u);
}

TEST_F(RegistrationTest, HeaderClicksShareOneDirectionAndNeverChangeTheSavedOrder) {
    // Twelve entries bring in ID10 and ID11, the two-digit numbers that tell a text sort from a
    // numeric one.
    KeepEntries(12);
    BreathRegistrationDialog& dialog = Open();
    auto* header = dialog.list()->header();
    // sectionClicked is the header's own signal, emitted here directly in place of a mouse click.
    // The direction starts as ascending and each sorting click flips it before sorting.
    header->sectionClicked(2);  // first click: descending by name
    // Text order: NAME9 comes above NAME11 and NAME10 because '9' is greater than '1'.
    EXPECT_EQ(Cell(0, 2), "NAME9");
    // A sort also renumbers the rows: NAME9 was number 10 as loaded and is now number 1.
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(11, 2), "NAME0");
    header->sectionClicked(1);  // the next click, another column: ascending
    EXPECT_EQ(Cell(0, 1), "ID0");
    EXPECT_EQ(Cell(1, 1), "ID1");
    // By number ID2 would stand here; as text ID10 follows ID1 directly.
    EXPECT_EQ(Cell(2, 1), "ID10");
    header->sectionClicked(0);  // "NO" does nothing
    EXPECT_EQ(Cell(2, 1), "ID10");
    // The click on "NO" must not flip the shared direction either, or the next click on a real
    // column would sort the wrong way.
    EXPECT_TRUE(sort_.ascending);

    // Flips to descending by name, so NAME7 is shown at index 2 although its stored position is 7.
    // Delete has to remove the subject on the shown row, not the one stored at that index.
    header->sectionClicked(2);
    Delete("ID7", "NAME7");  // found in the sorted rows
    Press(kBreathRegistrationExitButton);
    BreathConfig saved;
    ASSERT_TRUE(LoadBreathConfig(saved, configPath()).opened);
    ASSERT_EQ(saved.subjects.size(), 11u);
    EXPECT_STREQ(saved.subjects[6].id, "ID6");
    // The file is back in stored order with ID7 gone, so ID8 moves from position 8 to 7 even
    // though the screen was sorted descending.
    EXPECT_STREQ(saved.subjects[7].id, "ID8");
    EXPECT_EQ(saved.subjects[7].position, 7);
}

TEST_F(RegistrationTest, SelectingARowFillsTheEdits) {
    BreathRegistrationDialog& dialog = Open();
    dialog.list()->selectRow(4);
    EXPECT_EQ(dialog.control(kBreathRegistrationIdEdit)->property("text").toString(), "ID4");
    EXPECT_EQ(dialog.control(kBreathRegistrationNameEdit)->property("text").toString(), "NAME4");
}

TEST_F(RegistrationTest, EveryControlIsNamedAndRegisterWorksThroughAccessibility) {
    BreathRegistrationDialog& dialog = Open();
    for (const DialogControl& control : kBreathRegistrationDialogTable.controls) {
        // Table entries with a negative id are skipped, since control() looks a widget up by its
        // id.
        if (control.id >= 0) {
            EXPECT_FALSE(dialog.control(control.id)->accessibleName().isEmpty()) << control.id;
        }
    }
    // Type only fills the edits. The press itself has to come through the accessibility interface,
    // so Register() is not used.
    Type("NEW", "NEW NAME");
    // Qt owns the returned interface, so the test must not delete it.
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(dialog.control(kBreathRegistrationRegisterButton));
    ASSERT_NE(button, nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is an animated click: it lands a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.rows().size() == 301u; }, 5000));
}

TEST_F(RegistrationTest, TheTableGrowsByFiftyPastItsRoom) {
    // Capacity is compared here, not size: 50 more entries fit without growth and the 51st does
    // not.
    const std::size_t room = config_.subjects.capacity();
    ASSERT_EQ(room, 350u);  // 300 loaded + 50
    Open();
    // Adds N0 to N50, which makes 351 subjects, one more than the 350 there is room for.
    for (int i = 0; i < 51; ++i) {
        Register(QStringLiteral("N%1").arg(i), QStringLiteral("NEW%1").arg(i));
    }
    EXPECT_TRUE(messages_.texts().empty());
    // One step of 50 on top of 350 gives 400. The check is "at least" because a vector may reserve
    // more than it was asked for.
    EXPECT_GE(config_.subjects.capacity(), 400u);
    Press(kBreathRegistrationExitButton);
    EXPECT_EQ(config_.subjects.size(), 351u);
    BreathConfig saved;
    ASSERT_TRUE(LoadBreathConfig(saved, configPath()).opened);
    ASSERT_EQ(saved.subjects.size(), 351u);
    EXPECT_STREQ(saved.subjects[350].id, "N50");
    EXPECT_EQ(saved.subjects[350].position, 350);
}

TEST_F(RegistrationTest, EscapeDiscardsTheVisit) {
    BreathRegistrationDialog& dialog = Open();
    Register("NEW", "NEW NAME");
    Delete("ID1", "NAME1");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // One added and one deleted would also leave 300, so the size alone proves little; ID1 back at
    // index 1 shows that the delete was dropped too.
    EXPECT_EQ(config_.subjects.size(), 300u);
    EXPECT_STREQ(config_.subjects[1].id, "ID1");
}

TEST_F(RegistrationTest, AFailedSaveIsToldWithTheFileAndTheCause) {
    BreathRegistrationDialog& dialog = Open();
    Register("NEW", "NEW NAME");
    // With the file gone the save fails with ENOENT, and the fixture's save callback passes that
    // cause on as text.
    std::filesystem::remove(configPath());
    Press(kBreathRegistrationExitButton);
    EXPECT_EQ(messages_.texts(),
              std::vector<std::string>{BreathSaveFailedText(configPath(), std::strerror(ENOENT))});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(config_.subjects.size(), 301u);  // kept for the next save
}

// The dialog's questions as real boxes: each opens over the dialog and returns
// at once, the event loop runs while it is up, and its answer finishes the
// press as before.
TEST_F(RegistrationTest, DeleteAnywayWaitsForItsAnswerWhileTheEventLoopRuns) {
    config_.settings.useCardSystem = 1;  // no reader: the delete asks
    BreathRegistrationDialog& dialog = Open();
    UseRealBoxes();
    // Delete() also waits until busy() is false, so an open question does not count as a running
    // card request; otherwise this call would time out.
    Delete("ID1", "NAME1");
    const std::vector<QMessageBox*> boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->text(), kBreathDeleteAnywayText);
    EXPECT_EQ(boxes.front()->parentWidget(), &dialog);
    EXPECT_EQ(dialog.rows().size(), 300u);
    EXPECT_TRUE(TimerFires());
    // The click finishes the delete before it returns, so the rows can be checked on the next line
    // without a wait.
    boxes.front()->button(QMessageBox::Yes)->click();
    EXPECT_EQ(dialog.rows().size(), 299u);
    EXPECT_EQ(FindBreathRow(dialog.rows(), "ID1", "NAME1"), -1);
}

TEST_F(RegistrationTest, AFailedSaveClosesTheDialogOnceItsMessageIsRead) {
    BreathRegistrationDialog& dialog = Open();
    Register("NEW", "NEW NAME");
    std::filesystem::remove(configPath());
    // Switched on just before Exit, so the one open box counted below is the one about the failed
    // save.
    UseRealBoxes();
    Press(kBreathRegistrationExitButton);
    const std::vector<QMessageBox*> boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->text().toStdString(),
              BreathSaveFailedText(configPath(), std::strerror(ENOENT)));
    // The result is not final while the message is up: the dialog stays on screen until "Ok" is
    // clicked, then closes as accepted in spite of the failure.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(TimerFires());
    boxes.front()->button(QMessageBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(config_.subjects.size(), 301u);  // kept for the next save
}

}  // namespace
