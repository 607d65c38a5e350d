// The subject and record dialogs from the Breath main window, and the idle
// card poll it runs once the reader opened.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>

#include "breath/card/card_poll.h"
#include "breath/card/card_service.h"
#include "breath/measure/measure_dialog.h"
#include "breath/shell/station_dialogs.h"
#include "breath/subjects/backup_dialog.h"
#include "breath/subjects/gls_list.h"
#include "breath/subjects/registration_dialog.h"
#include "breath/subjects/result_dialog.h"
#include "breath/subjects/selection_dialog.h"
#include "resources/breath/dialogs/backup_dialog_table.h"
#include "resources/breath/dialogs/measure_dialog_table.h"
#include "resources/breath/dialogs/registration_dialog_table.h"
#include "resources/breath/dialogs/result_dialog_table.h"
#include "tests/breath/card/card_folder.h"
#include "tests/breath/shell/window_fixture.h"

namespace {

// Adds the subject and record dialogs to the main window fixture and finds them by type among the
// view's children.
class StationDialogsTest : public BreathWindowTest {
  protected:
    BreathView& StartWithDialogs() {
        BreathView& view = Start();
        // Has to exist before a test triggers a command, as it is what opens the dialogs for the
        // view.
        new BreathStationDialogs(view, *station_);
        return view;
    }
    template <typename Dialog>
    Dialog* Shown(BreathView& view) {
        // Pending events run first, so a dialog that has just been asked to open or close has done
        // so before the search.
        Settle();
        for (Dialog* dialog : view.findChildren<Dialog*>()) {
            // findChildren also returns hidden dialogs, so visibility decides. A null result
            // therefore means "none on screen", which the tests use to prove that a dialog closed.
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }
    static void Click(QWidget* button) {
        QTest::mouseClick(qobject_cast<QPushButton*>(button), Qt::LeftButton);
    }
};

TEST_F(StationDialogsTest, RegistrationOpensFromItsCommandAndExitWritesTheFile) {
    BreathView& view = StartWithDialogs();
    Trigger("registrationAction");
    auto* dialog = Shown<BreathRegistrationDialog>(view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Registartion");
    dialog->control(kBreathRegistrationIdEdit)->setProperty("text", "NEW");
    dialog->control(kBreathRegistrationNameEdit)->setProperty("text", "NEW NAME");
    Click(dialog->control(kBreathRegistrationRegisterButton));
    Click(dialog->control(kBreathRegistrationExitButton));
    Settle();
    EXPECT_EQ(Shown<BreathRegistrationDialog>(view), nullptr);
    BreathConfig saved;
    ASSERT_TRUE(LoadBreathConfig(saved, station_->configPath()).opened);
    // The 300 subjects of the fresh config plus the new one, which is appended at index 300.
    ASSERT_EQ(saved.subjects.size(), 301u);
    EXPECT_STREQ(saved.subjects[300].id, "NEW");
}

TEST_F(StationDialogsTest, TheSelectButtonPicksTheSubjectOfTheMeasureDialog) {
    BreathView& view = StartWithDialogs();
    Trigger("measureAction");
    BreathMeasureDialog* measure = view.measureDialog();
    ASSERT_NE(measure, nullptr);

    Click(measure->control(kBreathMeasureSelectButton));
    auto* selection = Shown<BreathSelectionDialog>(view);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->windowTitle(), "Select");
    // Selecting the row is already the choice and closes the dialog. Settle then lets the choice
    // reach the measure dialog.
    selection->list()->selectRow(5);
    Settle();
    EXPECT_EQ(measure->control(kBreathMeasureIdEdit)->property("text").toString(), "ID5");
    EXPECT_EQ(measure->control(kBreathMeasureNameEdit)->property("text").toString(), "NAME5");
    // The choice goes further than the edits: the station's record takes the subject and the cycle
    // moves on to SubjectSet.
    EXPECT_STREQ(station_->record().subject.id, "ID5");
    EXPECT_EQ(station_->cycle().state(), BreathCycleState::SubjectSet);

    // Closed without a choice: the edits stay.
    Click(measure->control(kBreathMeasureSelectButton));
    selection = Shown<BreathSelectionDialog>(view);
    ASSERT_NE(selection, nullptr);
    // Escape ends the selection with no subject. The edits must still show ID5 afterwards, not an
    // empty text.
    QTest::keyClick(selection, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(measure->control(kBreathMeasureIdEdit)->property("text").toString(), "ID5");
}

TEST_F(StationDialogsTest, TheResultDialogShowsItsColumnsResizesAndHidesOnExit) {
    BreathView& view = StartWithDialogs();
    Trigger("resultAction");
    // The view hands the dialog out under a more general type, so it is cast before its list can
    // be used.
    auto* result = qobject_cast<BreathResultDialog*>(view.resultDialog());
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->windowTitle(), "Result");
    BreathSubjectListView* list = result->list();
    const QStringList titles = {"NO",   "ID",   "Name", "Result", "Date",
                                "Time", "Mode", "Low",  "Hi",     "Photo"};
    // Asserted, not just expected: the loop below would otherwise ask for headers that do not
    // exist.
    ASSERT_EQ(list->model()->columnCount(), titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
    }
    EXPECT_EQ(list->rowCount(), 0);

    // Sizes before the resize. The list must take up the full growth, 120 wide and 80 high, with
    // its top left corner fixed, while the Exit button stays where it was.
    const QRect listBefore = list->geometry();
    const QPoint exitBefore = result->control(kBreathResultExitButton)->pos();
    result->resize(result->width() + 120, result->height() + 80);
    Settle();
    EXPECT_EQ(list->geometry().topLeft(), listBefore.topLeft());
    EXPECT_EQ(list->width(), listBefore.width() + 120);
    EXPECT_EQ(list->height(), listBefore.height() + 80);
    EXPECT_EQ(result->control(kBreathResultExitButton)->pos(), exitBefore);

    Click(result->control(kBreathResultExitButton));
    Settle();
    EXPECT_FALSE(result->isVisible());
    Trigger("resultAction");
    EXPECT_TRUE(result->isVisible());
    // Exit hides this dialog without destroying it: the next command brings back the same object,
    // and the pointer stays valid in between.
    EXPECT_EQ(view.resultDialog(), result);
}

TEST_F(StationDialogsTest, TheBackupDialogClosesOnExitAndEscape) {
    BreathView& view = StartWithDialogs();
    Trigger("backupAction");
    auto* backup = Shown<BreathBackupDialog>(view);
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->windowTitle(), "Backup");
    // The fields name the station's data file (none is loaded here).
    EXPECT_EQ(backup->control(kBreathBackupNameText)->property("text").toString(), "");
    Click(backup->control(kBreathBackupExitButton));
    EXPECT_EQ(Shown<BreathBackupDialog>(view), nullptr);

    Trigger("backupAction");
    // Looked up again, since the pointer from the first opening need not be valid once that dialog
    // has closed.
    backup = Shown<BreathBackupDialog>(view);
    ASSERT_NE(backup, nullptr);
    QTest::keyClick(backup, Qt::Key_Escape);
    EXPECT_EQ(Shown<BreathBackupDialog>(view), nullptr);
}

// The simulated reader, counting the selections it was asked for.
class CountingReader : public card::SimulatedCardReader {
  public:
    // The counter belongs to the test and is shared by reference. It is atomic, so the test can
    // read and reset it even while Select runs on another thread.
    CountingReader(std::filesystem::path folder, std::atomic<int>& selections)
        : SimulatedCardReader(std::move(folder)), selections_(selections) {}
    std::int16_t Select(std::int16_t handle, card::SelectedCard& card) override {
        // Counts first and then passes the call on, so the cards behave as they do with the plain
        // simulated reader and failed selections count too.
        ++selections_;
        return SimulatedCardReader::Select(handle, card);
    }

  private:
    std::atomic<int>& selections_;
};

TEST_F(StationDialogsTest, ThePollSelectsWhileIdleAndNeverDuringATest) {
    ScratchFolder cardsFolder;
    CardFolder cards(cardsFolder.path());
    // The two serials differ in their first byte, A1 and B1, which is enough to tell which card
    // the record holds.
    cards.WriteCard("a", "serial A1 A2 A3 A4\ntype 2\n");
    cards.WriteCard("b", "serial B1 B2 B3 B4\ntype 2\n");
    cards.PutInField("a");
    std::atomic<int> selections{0};
    station_->config().settings.useCardSystem = 1;
    // The window is put together by hand here because the card service has to be in the view
    // before OnInitialUpdate, and the card system setting before either.
    frame_ = std::make_unique<BreathMainWindow>(*station_);
    BreathView& view = frame_->view();
    view.SetCardService(std::make_unique<CardService>(
        std::make_unique<CountingReader>(cardsFolder.path(), selections),
        card::CardKeyBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    view.OnInitialUpdate();
    const auto recordSerialIs = [this](std::uint8_t first) {
        return station_->record().subject.cardSerial[0] == first;
    };
    // Nothing is pressed: the poll alone must find card "a" and put its serial in the record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordSerialIs(0xA1); }, 10000));
    EXPECT_TRUE(messages_.texts().empty());  // silent
    ASSERT_NE(view.cardPoll(), nullptr);
    EXPECT_EQ(view.cardPoll()->kPeriodMs, 500);

    // Null begins a test without a subject, which is enough to leave the idle state. Polling must
    // have stopped by the time the call returns, so it is checked without running the event loop.
    station_->SubjectChosen(nullptr);  // a test begins: no longer idle
    EXPECT_FALSE(view.cardPoll()->IsPolling());
    QTest::qWait(100);  // an answer under way when the test began is dropped
    // Reset after the short wait, so a selection already under way when the test began is not
    // counted.
    selections = 0;
    cards.PutInField("b");
    // Three periods are 1500 ms, time for several selections if the poll were still running. Card
    // "b" lies in the field by now, so a stray poll would show in the record as well as in the
    // count.
    QTest::qWait(3 * CardPoll::kPeriodMs);
    EXPECT_EQ(selections.load(), 0);
    EXPECT_TRUE(recordSerialIs(0xA1));

    // Going back to idle is enough to resume the poll; no other call is made before card "b" is
    // picked up.
    station_->ResetCycle();  // idle again
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordSerialIs(0xB1); }, 10000));
}

}  // namespace
