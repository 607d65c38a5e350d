// The Breath main window: toolbar, background, the port at start, the card
// poll, the modeless measure dialog, Exit and the About box.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "breath/measure/measure_dialog.h"
#include "common/controls/text_button.h"
#include "common/controls/toolbar.h"
#include "resources/breath/dialogs/measure_dialog_table.h"
#include "tests/breath/shell/window_fixture.h"

namespace {

// Drives a main window over a station in a scratch folder through its actions, mouse clicks and
// key presses, then checks the station, the recorded message texts and what reached the analyzer's
// pseudo-terminal. Settings that shape the start are changed before Start(), which builds the
// window and runs the view's first update, where the port is tried. Questions are answered by the
// recorder, with No until a test sets Yes. Checks on the effects of posted events come after
// Settle(), which lets the event loop run.
TEST_F(BreathWindowTest, TheFrameHasItsToolbarStatusBarAndDarkBackgroundWithTheLogo) {
    BreathView& view = Start();
    EXPECT_EQ(frame_->windowTitle(), "Breath");
    EXPECT_EQ(frame_->menuWidget(), nullptr);
    const std::vector<QAction*> buttons = frame_->toolBar().CommandButtons();
    // Each command's status help names its key.
    const std::pair<const char*, const char*> expected[] = {
        {"registrationAction", "Register/View/Edit membership (F5)"},
        {"measureAction", "Measure alchool level (F6)"},
        {"resultAction", "View measure result (F7)"},
        {"settingAction", "Work option setting (F8)"},
        {"backupAction", "Data backup (Ctrl+B)"},
        {"exitAction", "Program exit (Ctrl+Q)"},
        {"unusedAction1", ""},
        {"unusedAction2", ""}};
    ASSERT_EQ(buttons.size(), std::size(expected));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->objectName(), expected[i].first);
        EXPECT_EQ(buttons[i]->statusTip(), expected[i].second);
        // Indexes 0 to 5 are the working commands; the two unused places at the end must stay
        // disabled and carry no status help.
        EXPECT_EQ(buttons[i]->isEnabled(), i < 6);
    }
    // Each of the eight buttons needs an image in all three lists, so a shorter list would leave a
    // button without its picture in that state.
    EXPECT_GE(frame_->toolBar().normalImages().imageCount(), 8);
    EXPECT_GE(frame_->toolBar().hotImages().imageCount(), 8);
    EXPECT_GE(frame_->toolBar().disabledImages().imageCount(), 8);
    EXPECT_NE(frame_->statusBar()->findChild<QLabel*>("indicatorNUM"), nullptr);

    // A fixed size makes the logo's place computable in the checks below.
    view.resize(800, 600);
    const QImage shot = view.grab().toImage();
    // The corner lies outside the centred logo, so this pixel shows the plain background colour.
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 30));
    const QImage logo(QString::fromStdString(base_.path() + "breathlogo.bmp"));
    ASSERT_FALSE(logo.isNull());
    // Integer division sets the rounding: a logo 301 pixels wide would start at (800 - 301) / 2 =
    // 249, and its middle column would be sampled at 249 + 150 = 399.
    const int left = (800 - logo.width()) / 2;
    const int top = (600 - logo.height()) / 2;
    EXPECT_EQ(shot.pixel(left + logo.width() / 2, top + logo.height() / 2),
              logo.pixel(logo.width() / 2, logo.height() / 2));
    // The fixture enters the analyzer as COM5 and the station's port index is 4, so the first
    // update opens the port without a message.
    EXPECT_TRUE(station_->link().IsOpen());
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(BreathWindowTest, EachCommandButtonPressedAsAScreenReaderDoesRunsItsAction) {
    Start();
    for (QAction* action : frame_->toolBar().CommandButtons()) {
        // The two unused buttons are disabled and have nothing to run.
        if (!action->isEnabled()) {
            continue;
        }
        SCOPED_TRACE(action->objectName().toStdString());
        // The spy counts the action's own signal, so a press that does nothing and one that runs
        // the command twice both fail the check for 1.
        QSignalSpy triggered(action, &QAction::triggered);
        // The action itself has no accessible interface to press; the toolbar's widget for it
        // does, and that is what assistive software finds.
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(frame_->toolBar().widgetForAction(action));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->actionInterface(), nullptr);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(triggered.count(), 1);
    }
    Settle();
    EXPECT_TRUE(station_->link().IsOpen());  // Exit asked, and No was the answer
    // One text for the whole round also shows that none of the other commands raised a message.
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Exit this program ?"});
    // Measure is a toggle and was pressed once in the loop, so the dialog must be showing.
    EXPECT_TRUE(frame_->view().measureVisible());
}

TEST_F(BreathWindowTest, APortIndexOfSixOrMoreFailsAndLeadsToTheSearchQuestion) {
    // The index counts from 0 while port names count from 1: index 6 is COM7, one past the last
    // usable port, COM6 at index 5.
    station_->config().settings.portIndex = 6;
    Start();
    EXPECT_EQ(messages_.texts(),
              std::vector<std::string>{"Serial port open fail. Do you want auto search ?\n"
                                       "COM7 is not one of the ports this station can use (COM1 "
                                       "to COM6). Choose another port in the settings."});
    // The recorder's default No declines the search, so the port stays closed.
    EXPECT_FALSE(station_->link().IsOpen());
}

TEST_F(BreathWindowTest, TheSearchFindsTheBridgeSavesItsIndexAndOpensIt) {
    // Must come before Start(), because the search runs inside the first update and recognises the
    // port by these texts.
    EnterBridgeTexts();
    station_->config().settings.portIndex = 6;
    messages_.setYesNoAnswer(MessageAnswer::Yes);
    Start();
    ASSERT_EQ(messages_.texts().size(), 1u);
    // rfind with position 0 matches only at the beginning, so this checks the question and leaves
    // the cause that follows it free.
    EXPECT_EQ(messages_.texts()[0].rfind("Serial port open fail. Do you want auto search ?\n", 0),
              0u);
    // The bridge is entered as COM5, so the search must turn index 6 into 5 - 1 = 4, in memory and
    // in the file.
    EXPECT_EQ(station_->config().settings.portIndex, 4);
    EXPECT_EQ(PortIndexInFile(station_->configPath()), 4);
    EXPECT_TRUE(station_->link().IsOpen());
}

TEST_F(BreathWindowTest, ASearchThatFindsNothingSaysSo) {
    // The COM5 entry exists here too, but without the bridge texts, so a Yes to the search has
    // nothing to find.
    station_->config().settings.portIndex = 7;
    messages_.setYesNoAnswer(MessageAnswer::Yes);
    Start();
    ASSERT_EQ(messages_.texts().size(), 2u);
    EXPECT_EQ(messages_.texts()[0].rfind("Serial port open fail. Do you want auto search ?\n", 0),
              0u);
    EXPECT_EQ(messages_.texts()[1], "Module search fail");
    EXPECT_FALSE(station_->link().IsOpen());
}

TEST_F(BreathWindowTest, WithoutAPortTheMeasureDialogOpensAndSendsNothing) {
    station_->config().settings.portIndex = 6;
    BreathView& view = Start();
    Trigger("measureAction");
    BreathMeasureDialog* dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // ID3 and NAME3 belong together in the subject list; a pair that does not match would be
    // refused before the state could change.
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureIdEdit))->setText("ID3");
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureNameEdit))->setText("NAME3");
    QTest::mouseClick(dialog->control(kBreathMeasureMeasureButton), Qt::LeftButton);
    EXPECT_EQ(station_->cycle().state(), BreathCycleState::SubjectSet);
    // The second press shows that the state neither advances nor falls back while the port is
    // closed.
    QTest::mouseClick(dialog->control(kBreathMeasureMeasureButton), Qt::LeftButton);
    EXPECT_EQ(station_->cycle().state(), BreathCycleState::SubjectSet);
    EXPECT_EQ(analyzer_.Read(16, 200), "");
    // The subject is taken into the record even though nothing could be sent.
    EXPECT_EQ(std::string(station_->record().subject.id), "ID3");
}

TEST_F(BreathWindowTest, TheMeasureDialogShowsTheSettingsAndRefusesAStrangeSubject) {
    // Set before Start() so that the dialog is built with mode 1, shown as "Normal".
    station_->config().settings.mode = 1;
    BreathView& view = Start();
    Trigger("measureAction");
    BreathMeasureDialog* dialog = view.measureDialog();
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(kBreathMeasureModeText))->text(), "Normal");
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(kBreathMeasureLowText))->text(), "0.050");
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->control(kBreathMeasureHighText))->text(), "0.200");
    auto* display = qobject_cast<TextButton*>(dialog->control(kBreathMeasureResultDisplay));
    EXPECT_EQ(display->text, "Ready");
    EXPECT_EQ(display->DrawingFont().pixelSize(), 30);
    EXPECT_TRUE(display->DrawingFont().bold());
    EXPECT_EQ(display->textColour, QColor(0, 0, 255));
    auto* ready = qobject_cast<QCheckBox*>(dialog->control(kBreathMeasureReadyMark));
    // The mark only displays a state: a user's click must not tick it.
    QTest::mouseClick(ready, Qt::LeftButton);
    EXPECT_FALSE(ready->isChecked());

    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureIdEdit))->setText("ID3");
    // The ID is a registered one, but its name is NAME3, so the pair as a whole is refused and the
    // cycle stays Idle.
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureNameEdit))->setText("NAME4");
    QTest::mouseClick(dialog->control(kBreathMeasureMeasureButton), Qt::LeftButton);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Not a valid ID, Name set"});
    EXPECT_EQ(station_->cycle().state(), BreathCycleState::Idle);
    EXPECT_EQ(analyzer_.Read(16, 200), "");
}

TEST_F(BreathWindowTest, MeasureTwiceHidesTheDialogAndAThirdTimeRestoresItWhereItWas) {
    BreathView& view = Start();
    Trigger("measureAction");
    BreathMeasureDialog* dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->move(123, 77);
    // Read back after the move, so the later comparison uses the position the dialog really
    // reports.
    const QPoint where = dialog->pos();
    Trigger("measureAction");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(view.measureVisible());
    // Moving the hidden dialog shows that the position is remembered at hiding and set again at
    // showing, not just left alone.
    dialog->move(400, 400);  // whatever happens while hidden
    Trigger("measureAction");
    // Hiding keeps the object, so the third press must bring back the same dialog and not a new
    // one.
    EXPECT_EQ(view.measureDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->pos(), where);

    // Its Exit button hides it through the view.
    QTest::mouseClick(dialog->control(kBreathMeasureExitButton), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(dialog->isVisible());
    // Escape and closing do the same; the dialog stays.
    Trigger("measureAction");
    dialog->close();
    Settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(view.measureDialog(), dialog);
}

// Enter is the dialog's OK wherever the keyboard is, but on a button, which
// it presses as Space does.
TEST_F(BreathWindowTest, EnterInTheMeasureDialogHidesItUnlessAButtonHasTheKeyboard) {
    BreathView& view = Start();
    Trigger("measureAction");
    BreathMeasureDialog* dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    // Each row covers one way to OK: the main Enter key in an edit, the keypad's Enter, which has
    // its own key code and modifier, and Enter in the list.
    const struct {
        int control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } hides[] = {{kBreathMeasureIdEdit, Qt::Key_Return, Qt::NoModifier},
                 {kBreathMeasureNameEdit, Qt::Key_Enter, Qt::KeypadModifier},
                 {kBreathMeasureTestList, Qt::Key_Return, Qt::NoModifier}};
    for (const auto& press : hides) {
        QWidget* control = dialog->control(press.control);
        control->setFocus();
        QTest::keyClick(control, press.key, press.modifiers);
        Settle();
        EXPECT_FALSE(dialog->isVisible()) << press.control;
        EXPECT_FALSE(view.measureVisible());
        // OK hid the dialog, so the same toggle shows it again for the next row; without it the
        // next key would go to a hidden control.
        Trigger("measureAction");
        ASSERT_TRUE(dialog->isVisible());
    }

    // On the Measure button Enter measures: the typed subject is refused, the dialog stays.
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureIdEdit))->setText("ID3");
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureNameEdit))->setText("NAME4");
    dialog->control(kBreathMeasureMeasureButton)->setFocus();
    QTest::keyClick(dialog->control(kBreathMeasureMeasureButton), Qt::Key_Return);
    Settle();
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Not a valid ID, Name set"});
    EXPECT_TRUE(dialog->isVisible());
    // Shift+Enter is no OK.
    dialog->control(kBreathMeasureIdEdit)->setFocus();
    // The modifier alone makes the difference: the same key in the same edit hid the dialog above.
    QTest::keyClick(dialog->control(kBreathMeasureIdEdit), Qt::Key_Return, Qt::ShiftModifier);
    Settle();
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(BreathWindowTest, WithoutACardReaderTheStartSaysSoOnce) {
    station_->config().settings.useCardSystem = 1;
    BreathView& view = Start();
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Card reader open fail."});
    // With no open reader there is nothing to poll, so the view must not hold a poll object.
    EXPECT_EQ(view.cardPoll(), nullptr);
}

TEST_F(BreathWindowTest, ExitAsksAndClosesThePortAndTheWindow) {
    BreathView& view = Start();
    Trigger("measureAction");
    Trigger("exitAction");
    // The first request is answered No, which must leave the port open; only the second, after the
    // answer is changed, ends the station.
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Exit this program ?"});
    EXPECT_TRUE(station_->link().IsOpen());
    messages_.setYesNoAnswer(MessageAnswer::Yes);
    Trigger("exitAction");
    // Checked before Settle(): the port is closed within the command itself, while the window goes
    // once events have run.
    EXPECT_FALSE(station_->link().IsOpen());
    Settle();
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(view.measureDialog(), nullptr);
}

TEST_F(BreathWindowTest, TheAboutBoxComesFromTheContextMenu) {
    BreathView& view = Start();
    ASSERT_NE(view.contextMenu(), nullptr);
    view.contextMenu()->actions().front()->trigger();
    Settle();
    QDialog* about = nullptr;
    // The view can own other dialogs, so the box is picked by its title and not by being the first
    // child.
    for (QDialog* dialog : view.findChildren<QDialog*>()) {
        if (dialog->windowTitle() == "About Breath") {
            about = dialog;
        }
    }
    ASSERT_NE(about, nullptr);
    EXPECT_NE(about->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(about->findChild<QLabel*>()->text(), "Breath Version 1.0");
}

}  // namespace
