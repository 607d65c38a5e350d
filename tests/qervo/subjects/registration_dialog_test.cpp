/*
 * Drives the registration dialog as an operator would, by typing, clicking and closing, and checks
 * the subject table, the list on screen, the messages and the saved file. Registering and deleting
 * change the table in memory at once; the configuration is written when the dialog closes, before
 * its finished signal. Tests set up subjects_ before they call Open, as the dialog works directly
 * on that table. The table, station and message recorder come from the base fixture.
 */
#include "qervo/subjects/registration_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <cstdio>
#include <memory>

#include "platform/safe_file.h"
#include "tests/qervo/open_message_box.h"
#include "tests/qervo/subjects/subject_dialog_fixture.h"

namespace {

// Holds one dialog at a time; opening another replaces it. saves_ counts on across dialogs, so a
// test that opens several and checks the number resets it itself.
class RegistrationDialogTest : public SubjectDialogTest {
  protected:
    // Opens a dialog over the program's table, saving through the station's save.
    RegistrationDialog& Open() {
        // The new dialog is built before the assignment destroys the previous one, so for a moment
        // both exist.
        dialog_ = std::make_unique<RegistrationDialog>(station_.subjects(), [this] {
            ++saves_;
            return SaveStationConfig(station_);
        });
        dialog_->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return *dialog_;
    }
    // The cast gives null for a control that is not a line edit, so only the two edit IDs may be
    // passed.
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(dialog_->control(id)); }
    SubjectListView& List() const { return *dialog_->list(); }
    // The operator's typing into both edits (each emptied first).
    void Type(const QString& id, const QString& name) {
        for (const auto& [editId, text] :
             {std::pair{kRegistrationIdEdit, id}, std::pair{kRegistrationNameEdit, name}}) {
            Edit(editId)->clear();
            TypeText(Edit(editId), text);
        }
    }
    void Press(int buttonId) { QTest::mouseClick(dialog_->control(buttonId), Qt::LeftButton); }
    std::vector<std::string> Messages() const { return messages_.texts(); }

    std::unique_ptr<RegistrationDialog> dialog_;
    int saves_ = 0;
};

std::string Bytes(const char* field, std::size_t width) {
    // A field filled to its full width may have no terminating zero; strnlen stops at the width in
    // that case.
    return std::string(field, strnlen(field, width));
}

}  // namespace

TEST_F(RegistrationDialogTest, RegisterAppendsOrRefusesWithItsMessage) {
    // A case with neither a message nor a stored ID is refused in silence. That happens to an
    // empty text and to one that starts with a space.
    struct Case {
        QString id;
        QString name;
        const char* message;   // nullptr: none
        const char* storedId;  // nullptr: nothing registered
        const char* storedName;
    };
    // IDs are checked before names and compared with case, and an ID that would not do as a file
    // name, such as a/b or two dots, is refused. Fields keep room for a terminating zero: ten
    // digits are stored as nine in the 10-byte ID, and the name is cut to 19 of its 20 bytes. Text
    // is stored in Windows-1252, where the euro sign is byte 80 hex; the Cyrillic letter has no
    // byte there and is left out.
    const Case cases[] = {
        {"NONE", "Carl", kIdNotAvailableText, nullptr, nullptr},
        {"ID1", "Bob", kIdNotAvailableText, nullptr, nullptr},
        {"ID2", "Alice", kNameNotAvailableText, nullptr, nullptr},
        {"ID2", "ANYBODY", kNameNotAvailableText, nullptr, nullptr},
        {" 123", "Carl", nullptr, nullptr, nullptr},
        {"", "Carl", nullptr, nullptr, nullptr},
        {"ID2", " Carl", nullptr, nullptr, nullptr},
        {"ID2", "", nullptr, nullptr, nullptr},
        {"a/b", "Carl", kIdNotAvailableText, nullptr, nullptr},
        {"..", "Carl", kIdNotAvailableText, nullptr, nullptr},
        {"ABC", "Carl", nullptr, "ABC", "Carl"},  // abc is taken, ABC is not
        {"1234567890", "Carl Gustaf Bergstr\u00F6m", nullptr, "123456789", "Carl Gustaf Bergstr"},
        {"Jos\u00E9\u0416", "\u20AC Zo\u00EB", nullptr, "Jos\xE9", "\x80 Zo\xEB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " / " + c.name.toStdString());
        subjects_ = {Subject("NONE", "ANYBODY"), Subject("ID1", "Alice"), Subject("abc", "Bob")};
        messages_.clear();
        Open();
        Type(c.id, c.name);
        // Read back from the edit, because the edit may hold less than was typed.
        const QString typedId = Edit(kRegistrationIdEdit)->text();
        Press(kRegistrationRegisterButton);

        EXPECT_EQ(Messages(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        // Stops the test when the entry is missing, since index 3 is read just below.
        ASSERT_EQ(subjects_.size(), c.storedId ? 4u : 3u);
        EXPECT_EQ(List().rowCount(), static_cast<int>(subjects_.size()));
        if (c.storedId) {
            EXPECT_EQ(Bytes(subjects_[3].id, 10), c.storedId);
            EXPECT_EQ(Bytes(subjects_[3].name, 20), c.storedName);
            // The list shows the stored bytes decoded again, so a cut ID appears cut and not as
            // typed.
            EXPECT_EQ(List().CellText(3, 0), DecodeSubjectText(c.storedId, 10));
        }
        EXPECT_EQ(Edit(kRegistrationIdEdit)->text(), typedId);  // the edits keep their text
    }
}

TEST_F(RegistrationDialogTest, DeleteRemovesOnlyAnEntryMatchingBothTexts) {
    struct Case {
        QString id;
        QString name;
        const char* message;
        std::vector<std::string> ids;
    };
    // Both texts must match the same entry, case included: ID1 with Bob names two different
    // entries and ABC is not abc. The first entry is a placeholder that cannot be deleted and has
    // a message of its own.
    const Case cases[] = {
        {"NONE", "ANYBODY", kPlaceholderKeptText, {"NONE", "ID1", "abc"}},
        {"ID1", "Bob", kNoMatchText, {"NONE", "ID1", "abc"}},
        {"ABC", "Bob", kNoMatchText, {"NONE", "ID1", "abc"}},
        {"", "", kNoMatchText, {"NONE", "ID1", "abc"}},
        {"ID1", "Alice", nullptr, {"NONE", "abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " / " + c.name.toStdString());
        subjects_ = {Subject("NONE", "ANYBODY"), Subject("ID1", "Alice"), Subject("abc", "Bob")};
        messages_.clear();
        Open();
        Type(c.id, c.name);
        Press(kRegistrationDeleteButton);
        EXPECT_EQ(Messages(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(TableIds(), c.ids);
    }
}

TEST_F(RegistrationDialogTest, ARowClickedFillsTheEditsWhichTheFirstRowLocks) {
    Open();
    EXPECT_TRUE(Edit(kRegistrationIdEdit)->isEnabled());  // opening chooses no row

    ClickRow(List(), 0);
    EXPECT_EQ(Edit(kRegistrationIdEdit)->text(), "NONE");
    EXPECT_EQ(Edit(kRegistrationNameEdit)->text(), "ANYBODY");
    EXPECT_FALSE(Edit(kRegistrationIdEdit)->isEnabled());
    EXPECT_FALSE(Edit(kRegistrationNameEdit)->isEnabled());
    // The locked edits do not disable the button; pressing it explains why the entry stays.
    Press(kRegistrationDeleteButton);
    EXPECT_EQ(Messages(), std::vector<std::string>{kPlaceholderKeptText});

    ClickRow(List(), 2);
    EXPECT_EQ(Edit(kRegistrationIdEdit)->text(), "abc");
    EXPECT_EQ(Edit(kRegistrationNameEdit)->text(), "Bob");
    EXPECT_TRUE(Edit(kRegistrationNameEdit)->isEnabled());
    Press(kRegistrationDeleteButton);
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE", "ID1"}));

    // The list keeps the rows it has room for; those past the last entry are blank.
    EXPECT_EQ(List().rowCount(), std::max(2, List().VisibleRowCapacity()));
    // The click below needs a blank row after the two entries, so the test stops if the list has
    // no room for one.
    ASSERT_GT(List().rowCount(), 2);
    ClickRow(List(), 2);
    // A blank row empties the edits and also leaves them enabled, unlike the first row.
    EXPECT_EQ(Edit(kRegistrationIdEdit)->text(), "");
    EXPECT_EQ(Edit(kRegistrationNameEdit)->text(), "");
    EXPECT_TRUE(Edit(kRegistrationIdEdit)->isEnabled());
}

// With the list sorted, a row number is no longer a table index, so deleting has to find the right
// entry behind the row shown.
TEST_F(RegistrationDialogTest, DeletingWhileSortedByNameKeepsEveryOtherEntryOnceInOrder) {
    subjects_ = {Subject("NONE", "ANYBODY"), Subject("ID4", "Dave"), Subject("ID1", "Alice"),
                 Subject("ID3", "Carol"), Subject("abc", "Bob")};
    Open();
    ClickHeader(List(), 1);  // names ascending
    EXPECT_EQ(ShownColumn(List(), 1),
              (std::vector<std::string>{"ANYBODY", "Alice", "Bob", "Carol", "Dave"}));

    // The table order is NONE, ID4, ID1, ID3, abc, so row 2 shows entry 4. Once it is gone, Dave
    // moves up from row 4 to row 3 while his table index stays 1.
    ClickRow(List(), 2);  // Bob, the last table entry
    Press(kRegistrationDeleteButton);
    ClickRow(List(), 3);  // Dave, table entry 1
    Press(kRegistrationDeleteButton);

    EXPECT_EQ(Messages(), std::vector<std::string>{});
    // The table keeps its own order whatever the list is sorted by.
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE", "ID1", "ID3"}));
    std::vector<std::string> names = ShownColumn(List(), 1);
    std::vector<std::string> ids = ShownColumn(List(), 0);
    // Cuts off the blank rows the list may keep below the last entry; the loop further down checks
    // that they really are blank.
    names.resize(3);
    ids.resize(3);
    EXPECT_EQ(names, (std::vector<std::string>{"ANYBODY", "Alice", "Carol"}));
    EXPECT_EQ(ids, (std::vector<std::string>{"NONE", "ID1", "ID3"}));
    for (int row = 3; row < List().rowCount(); ++row) {
        EXPECT_EQ(List().CellText(row, 0), "") << row;
    }

    Type("ID5", "Bea");  // a registration lands at its sorted place
    Press(kRegistrationRegisterButton);
    EXPECT_EQ(ShownColumn(List(), 1),
              (std::vector<std::string>{"ANYBODY", "Alice", "Bea", "Carol"}));
}

TEST_F(RegistrationDialogTest, EveryWayOfClosingSavesOnceBeforeFinished) {
    struct Case {
        const char* way;
        std::function<void(RegistrationDialog&)> close;
    };
    const Case cases[] = {
        {"Exit", [this](RegistrationDialog&) { Press(kRegistrationExitButton); }},
        {"Esc", [](RegistrationDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"close box", [](RegistrationDialog& dialog) { dialog.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // Each way of closing is counted by itself, as saves_ carries over from one dialog to the
        // next.
        saves_ = 0;
        RegistrationDialog& dialog = Open();
        // While the dialog is open the table has spare room for registrations; closing gives it
        // back, as the last check of the loop shows.
        EXPECT_GE(subjects_.capacity(), subjects_.size() + kSubjectTableSpare);
        // -1 would remain if finished never came. The handler notes how many saves had been made
        // by then, so 1 proves that the save came first.
        int savesAtFinish = -1;
        QObject::connect(&dialog, &QDialog::finished, [&] { savesAtFinish = saves_; });
        QTest::keyClick(Edit(kRegistrationIdEdit), Qt::Key_Return);  // Enter closes nothing
        EXPECT_TRUE(dialog.isVisible());

        c.close(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(saves_, 1);
        EXPECT_EQ(savesAtFinish, 1);
        EXPECT_EQ(subjects_.capacity(), subjects_.size());
    }
}

TEST_F(RegistrationDialogTest, EscAfterARegistrationKeepsTheSubjectAfterARestart) {
    // Leaves a table with only the placeholder, which is why just NONE and ID7 are expected after
    // the restart.
    ASSERT_TRUE(station_.CreateConfig());
    Open();
    Type("ID7", "Grace");
    Press(kRegistrationRegisterButton);
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_EQ(saves_, 1);

    // Emptied first, so whatever is found afterwards can only have come from the file.
    subjects_.clear();
    ASSERT_TRUE(station_.LoadConfig());
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE", "ID7"}));
    EXPECT_EQ(Bytes(subjects_[1].name, 20), "Grace");
    struct stat info {};
    ASSERT_EQ(stat(ConfigPath(station_.folder()).c_str(), &info), 0);
    // Each subject takes 30 bytes, 10 for the ID and 20 for the name, so the two entries make up
    // 60 of the 104 bytes.
    EXPECT_EQ(info.st_size, 40 + 4 + 2 * 30);
}

TEST_F(RegistrationDialogTest, A150EntryTableGrowsPastItsFirstCapacity) {
    subjects_ = {Subject("NONE", "ANYBODY")};
    auto numbered = [](const char* format, int i) {
        char text[20];
        std::snprintf(text, sizeof text, format, i);
        return std::string(text);
    };
    for (int i = 1; i < 150; ++i) {
        subjects_.push_back(Subject(numbered("S%03d", i), numbered("Name %03d", i)));
    }
    Open();
    // Opening makes room for 100 more: 150 + 100 = 250.
    EXPECT_EQ(subjects_.capacity(), 250u);
    // 101 registrations, one more than the spare room. The last brings the table to 251 entries
    // and makes it grow by another 100, to 350.
    for (int i = 150; i < 251; ++i) {
        Edit(kRegistrationIdEdit)->setText(QString::fromStdString(numbered("S%03d", i)));
        Edit(kRegistrationNameEdit)->setText(QString::fromStdString(numbered("Name %03d", i)));
        Press(kRegistrationRegisterButton);
    }
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    ASSERT_EQ(subjects_.size(), 251u);
    EXPECT_EQ(subjects_.capacity(), 350u);
    EXPECT_EQ(List().rowCount(), 251);
    // Starts at 1 because entry 0 is the placeholder. The check covers entries from before and
    // after the growth, so none may be lost or altered when the table moves.
    for (int i = 1; i < 251; ++i) {
        EXPECT_EQ(Bytes(subjects_[i].id, 10), numbered("S%03d", i));
        EXPECT_EQ(Bytes(subjects_[i].name, 20), numbered("Name %03d", i));
    }
    Press(kRegistrationExitButton);
    // Closing trims the capacity to the entries actually held.
    EXPECT_EQ(subjects_.capacity(), 251u);
}

TEST_F(RegistrationDialogTest, AFailedSaveIsToldAndTheRegistrationsStayForTheNextSave) {
    // Tests run as root, so a read-only folder would not stop the write; a
    // folder in the file's place does.
    ASSERT_EQ(mkdir(ConfigPath(station_.folder()).c_str(), 0755), 0);
    Open();
    Type("ID7", "Grace");
    Press(kRegistrationRegisterButton);
    Press(kRegistrationExitButton);

    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], SaveFailedText(ConfigPath(station_.folder()) + ": Is a directory"));
    EXPECT_NE(Messages()[0].find("QERVO.CFG"), std::string::npos);
    // The dialog closes even though the save failed; the new subject stays in the table in memory.
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE", "ID1", "abc", "ID7"}));

    ASSERT_EQ(rmdir(ConfigPath(station_.folder()).c_str()), 0);
    messages_.clear();
    Open();
    // Closing saves even when nothing was registered in this dialog, and that brings the earlier
    // registration into the file.
    Press(kRegistrationExitButton);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    subjects_.clear();
    ASSERT_TRUE(station_.LoadConfig());
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE", "ID1", "abc", "ID7"}));
}

// The failed save's message over the dialog, without waiting: the dialog
// stays up beneath it and closes once it is answered.
TEST_F(RegistrationDialogTest, AFailedSaveKeepsTheDialogUpUntilItsMessageIsAnswered) {
    ASSERT_EQ(mkdir(ConfigPath(station_.folder()).c_str(), 0755), 0);
    Open();
    // Without a responder the message opens as a real box, which the test has to find and answer
    // itself.
    SetMessageResponder({});  // the real box
    bool finished = false;
    QObject::connect(dialog_.get(), &QDialog::finished, [&] { finished = true; });
    // The click has to return while the box is still up, so the dialog must not wait for the
    // answer inside the button's handler.
    ASSERT_TRUE(ReturnsWhileItsBoxIsUp([&] { Press(kRegistrationExitButton); }));
    QMessageBox* box = WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(),
              SaveFailedText(ConfigPath(station_.folder()) + ": Is a directory"));
    // The box belongs to the dialog, so the dialog must live until the box has been answered.
    EXPECT_EQ(box->parentWidget(), dialog_.get());
    EXPECT_TRUE(TimerFiresWhileUp(box));
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(finished);
    Answer(box, QMessageBox::Ok);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(dialog_->isVisible());
    // Answering closes the dialog without a second attempt to save.
    EXPECT_EQ(saves_, 1);
}

TEST_F(RegistrationDialogTest, BytesWithoutACharacterSurviveShowingSavingAndDeleting) {
    // A table written by another program: control and unassigned bytes, a slash.
    subjects_ = {Subject("NONE", "ANYBODY"), Subject("\x81\x01x", "Ren\xE9\x9D"),
                 Subject("a/b", "Slash")};
    // Saving and loading first makes the table come from a file, as it would at the station's
    // start.
    ASSERT_TRUE(station_.SaveConfig());
    std::string before;
    ASSERT_TRUE(ReadWholeFile(ConfigPath(station_.folder()), before));
    subjects_.clear();
    ASSERT_TRUE(station_.LoadConfig());

    Open();
    // Byte 81 hex has no character in Windows-1252 and is shown as U+F781; the control byte 01 is
    // shown as its picture, U+2401. Each keeps a character of its own, so the shown text can be
    // turned back into the same bytes.
    EXPECT_EQ(List().CellText(1, 0), QStringLiteral("\uF781\u2401x"));
    EXPECT_EQ(List().CellText(1, 1), QStringLiteral("Ren\u00E9\uF79D"));
    Press(kRegistrationExitButton);
    std::string after;
    ASSERT_TRUE(ReadWholeFile(ConfigPath(station_.folder()), after));
    EXPECT_EQ(after, before);  // loaded and saved unchanged: the same bytes

    Open();
    // The lower row is deleted first, so row 1 still shows the same entry afterwards. The entry
    // a/b can be deleted although registering such an ID is refused.
    for (int row : {2, 1}) {  // chosen by a click, found again by the texts shown
        ClickRow(List(), row);
        Press(kRegistrationDeleteButton);
    }
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE"}));
}

TEST_F(RegistrationDialogTest, EveryControlIsNamedAndWorksThroughAccessibility) {
    Open();
    for (int id :
         {kRegistrationList, kRegistrationIdEdit, kRegistrationNameEdit,
          kRegistrationRegisterButton, kRegistrationDeleteButton, kRegistrationExitButton}) {
        EXPECT_FALSE(dialog_->control(id)->accessibleName().isEmpty()) << id;
    }
    auto text = [this](int id) {
        return QAccessible::queryAccessibleInterface(dialog_->control(id))->editableTextInterface();
    };
    // Presses a button the way assistive software does, without a mouse event. The ASSERT inside
    // ends only this lambda, not the whole test.
    auto press = [this](int id) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(dialog_->control(id));
        ASSERT_NE(button->actionInterface(), nullptr);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press is animated: the click follows once the button comes up again.
        auto* pushButton = qobject_cast<QAbstractButton*>(dialog_->control(id));
        // Without this wait the next check would run before the click had taken effect.
        EXPECT_TRUE(QTest::qWaitFor([pushButton] { return !pushButton->isDown(); }));
    };
    text(kRegistrationIdEdit)->insertText(0, QStringLiteral("ID8"));
    text(kRegistrationNameEdit)->insertText(0, QStringLiteral("Heidi"));
    press(kRegistrationRegisterButton);
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE", "ID1", "abc", "ID8"}));
    // Works without typing again, because the edits still hold ID8 and Heidi after the
    // registration.
    press(kRegistrationDeleteButton);
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"NONE", "ID1", "abc"}));
    press(kRegistrationExitButton);
    EXPECT_EQ(saves_, 1);
}
