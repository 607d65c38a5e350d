// The main window's questions and messages on real boxes: each opens
// window-modal without waiting, the event loop (timers, the analyzer's frames)
// goes on while it is up, and the answer carries the action on.
#include <QCheckBox>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "qervo/record_messages/record_file_messages.h"
#include "qervo/store/data_folder.h"
#include "resources/qervo/dialogs/setting_dialog_table.h"
#include "tests/qervo/open_message_box.h"
#include "tests/qervo/shell/window/fake_analyzer.h"
#include "tests/qervo/shell/window/window_fixture.h"

namespace {

class OpenQuestionsTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        SetMessageResponder({});  // the real boxes
    }

    // Linked to an analyzer that answers every probe, the window shown.
    void ConnectShown(FakeAnalyzer& analyzer) {
        analyzer.answer = AnswerProbesWith("$END\r\n");
        Frame().show();
        Command(kConnectCommand);
        ASSERT_TRUE(View().connected());
    }

    // One result only in memory: the data file's place is taken by a folder.
    void KeepAResultInMemory() {
        std::filesystem::create_directories(program_.path() + "Data");
        RecordFile& records = station_.records();
        ASSERT_TRUE(records.Load(YearlyDataPath(station_.folder(), 2026)).ok());
        ASSERT_EQ(std::remove(records.path().c_str()), 0);
        std::filesystem::create_directory(records.path());
        records.Append(TestRecord{}, false);
        ASSERT_EQ(records.pendingCount(), 1);
    }
};

TEST_F(OpenQuestionsTest, ExitQuestionKeepsTheWatchdogRunningAndYesEndsTheStation) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    ConnectShown(analyzer);

    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        ASSERT_TRUE(ReturnsWhileItsBoxIsUp([&] { Command(kPrepareExitCommand); }));
        QMessageBox* box = WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Exit this program ?");
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(TimerFiresWhileUp(box));
        EXPECT_TRUE(View().watchdogActive());
        EXPECT_TRUE(View().connected()) << "nothing is let go before the answer";
        Answer(box, answer);
    }
    EXPECT_FALSE(PortIsOpen());
    EXPECT_EQ(station_.link().state(), LinkState::Idle);
    EXPECT_TRUE(WaitFor([&] { return !Frame().isVisible(); }));
    EXPECT_TRUE(WaitFor([&] { return analyzer.Count(kReleaseLine) == 1; }));
}

// A result that cannot be written holds the close up, not the event loop: No
// keeps the window, Yes once the file can be written saves it and closes.
TEST_F(OpenQuestionsTest, CloseWithAResultOnlyInMemoryAsksAndClosesOnceItIsWritten) {
    KeepAResultInMemory();
    Frame().show();

    EXPECT_FALSE(Frame().close());
    QMessageBox* box = WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->text().indexOf("The program stays open until they are saved."), -1)
        << box->text().toStdString();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(TimerFiresWhileUp(box));
    EXPECT_FALSE(Frame().close()) << "a second close while the question is up";
    EXPECT_EQ(VisibleMessageBoxes().size(), 1u);
    Answer(box, QMessageBox::No);
    PumpStep(50);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(station_.records().pendingCount(), 1);

    EXPECT_FALSE(Frame().close());
    box = WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    std::filesystem::remove(station_.records().path());
    Answer(box, QMessageBox::Yes);
    EXPECT_TRUE(WaitFor([&] { return !Frame().isVisible(); }));
    EXPECT_EQ(station_.records().pendingCount(), 0);
    EXPECT_TRUE(VisibleMessageBoxes().empty());
}

// OK in the settings: saved at once, "Save OK!!" over the dialog, which
// closes once it is answered.
TEST_F(OpenQuestionsTest, SettingsSavedBeforeTheirMessageAndClosedAfterIt) {
    station_.settings().sound = 0;
    Command(kSettingsCommand);
    SettingDialog* dialog = View().settingDialog();
    ASSERT_NE(dialog, nullptr);
    qobject_cast<QCheckBox*>(dialog->control(kSettingSoundCheck))->setChecked(true);
    ASSERT_TRUE(ReturnsWhileItsBoxIsUp(
        [&] { QTest::mouseClick(dialog->control(kSettingOkButton), Qt::LeftButton); }));

    QMessageBox* box = WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Save OK!!");
    EXPECT_EQ(box->parentWidget(), dialog);
    EXPECT_EQ(station_.settings().sound, 1) << "in force before the message";
    EXPECT_TRUE(std::filesystem::exists(ConfigPath(station_.folder())));
    EXPECT_TRUE(TimerFiresWhileUp(box));
    EXPECT_NE(View().settingDialog(), nullptr);
    Answer(box, QMessageBox::Ok);
    EXPECT_TRUE(WaitFor([&] { return View().settingDialog() == nullptr; }));
}

}  // namespace
