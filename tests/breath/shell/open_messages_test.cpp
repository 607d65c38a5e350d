// The main window's questions as real boxes: each opens window-modal and
// returns at once, frames and timers go on while it is up, and its answer
// carries the command on as before.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "breath/card/card_service.h"
#include "breath/measure/measure_dialog.h"
#include "breath/shell/application.h"
#include "platform/card/simulated_card.h"
#include "resources/breath/dialogs/measure_dialog_table.h"
#include "tests/breath/open_boxes.h"
#include "tests/breath/shell/window_fixture.h"

namespace {

// The one box on screen, with its text; null (after a failure) when there is not exactly one.
QMessageBox* TheOpenBox(const std::string& textStart) {
    const std::vector<QMessageBox*> boxes = OpenBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.size() != 1) {
        return nullptr;
    }
    EXPECT_EQ(boxes.front()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(boxes.front()->text().startsWith(QString::fromStdString(textStart)))
        << boxes.front()->text().toStdString();
    return boxes.front();
}

TEST_F(BreathWindowTest, TheStartTellsItsMessagesInTurnAndShowsTheWindowAfterTheLastAnswer) {
    EnterBridgeTexts();
    station_->config().settings.portIndex = 6;
    frame_ = std::make_unique<BreathMainWindow>(*station_);
    UseRealBoxes();
    StartMainWindow(*frame_, {"BREATH.CFG is damaged"});

    QMessageBox* told = TheOpenBox("BREATH.CFG is damaged");
    ASSERT_NE(told, nullptr);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_TRUE(TimerFires());
    told->button(QMessageBox::Ok)->click();

    // The port question comes next, over the still hidden window.
    QMessageBox* question = TheOpenBox("Serial port open fail. Do you want auto search ?\n");
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_FALSE(station_->link().IsOpen());
    EXPECT_TRUE(TimerFires());
    question->button(QMessageBox::Yes)->click();

    // Yes searched, saved the bridge's port and opened it, as before; then the window shows.
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(station_->config().settings.portIndex, 4);
    EXPECT_EQ(PortIndexInFile(station_->configPath()), 4);
    EXPECT_TRUE(station_->link().IsOpen());
    EXPECT_TRUE(frame_->isVisible());
}

// The reader answers from its own thread: its failure is told first, alone,
// and the port is tried only once it is answered.
TEST_F(BreathWindowTest, TheReadersFailureIsToldBeforeThePortQuestionOneBoxAtATime) {
    station_->config().settings.useCardSystem = 1;
    station_->config().settings.portIndex = 6;  // the port fails as well
    frame_ = std::make_unique<BreathMainWindow>(*station_);
    // A reader over a folder that is not there answers that it is not open.
    frame_->view().SetCardService(std::make_unique<CardService>(
        std::make_unique<card::SimulatedCardReader>(base_.path() + "no-reader"),
        card::CardKeyBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    UseRealBoxes();
    StartMainWindow(*frame_, {});

    ASSERT_TRUE(QTest::qWaitFor([] { return !OpenBoxes().empty(); }, 10000));
    QMessageBox* reader = TheOpenBox("Card reader open fail.");
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(TimerFires());
    EXPECT_EQ(OpenBoxes().size(), 1u) << "the port question waits for this answer";
    EXPECT_FALSE(frame_->isVisible());
    reader->button(QMessageBox::Ok)->click();

    QMessageBox* question = TheOpenBox("Serial port open fail. Do you want auto search ?\n");
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(frame_->isVisible());
    question->button(QMessageBox::No)->click();
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(frame_->view().cardPoll(), nullptr);
}

TEST_F(BreathWindowTest, WhileExitAsksTheTestGoesOnAndOnlyYesEndsTheStation) {
    BreathView& view = Start();
    Trigger("measureAction");
    BreathMeasureDialog* dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureIdEdit))->setText("ID3");
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureNameEdit))->setText("NAME3");
    QTest::mouseClick(dialog->control(kBreathMeasureMeasureButton), Qt::LeftButton);
    ASSERT_NE(analyzer_.ReadUntil("$RECALL\r\n"), "");

    UseRealBoxes();
    Trigger("exitAction");
    Trigger("exitAction");  // pressed again: still the one question
    QMessageBox* question = TheOpenBox("Exit this program ?");
    ASSERT_NE(question, nullptr);
    // The analyzer's lines are handled under the question.
    analyzer_.Write("$U/M\r\n$INI READY\r\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return station_->cycle().display().resultText.starts_with("READY"); }, 5000));
    EXPECT_EQ(station_->cycle().state(), BreathCycleState::Running);
    EXPECT_TRUE(TimerFires());
    question->button(QMessageBox::No)->click();
    Settle();
    EXPECT_TRUE(station_->link().IsOpen());
    EXPECT_TRUE(frame_->isVisible());

    Trigger("exitAction");
    question = TheOpenBox("Exit this program ?");
    ASSERT_NE(question, nullptr);
    question->button(QMessageBox::Yes)->click();
    EXPECT_FALSE(station_->link().IsOpen());
    Settle();
    EXPECT_FALSE(frame_->isVisible());
}

TEST_F(BreathWindowTest, AStrangeSubjectIsToldOverTheMeasureDialogWithoutHoldingItsLoop) {
    BreathView& view = Start();
    Trigger("measureAction");
    BreathMeasureDialog* dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureIdEdit))->setText("ID3");
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureNameEdit))->setText("NAME4");
    UseRealBoxes();
    QTest::mouseClick(dialog->control(kBreathMeasureMeasureButton), Qt::LeftButton);
    QMessageBox* told = TheOpenBox("Not a valid ID, Name set");
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->parentWidget(), dialog);
    EXPECT_TRUE(TimerFires());
    told->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(station_->cycle().state(), BreathCycleState::Idle);
    EXPECT_EQ(analyzer_.Read(16, 200), "");
}

}  // namespace
