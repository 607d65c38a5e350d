/*
 * Drives the main window through its commands, as the toolbar would, against a pretend analyzer on
 * a pseudo-terminal. Station and analyzer share one thread: the analyzer reads from a timer, so it
 * answers while the station's waits pump events, and bytes sent to it have to be waited for before
 * they are counted. A typical test sets the analyzer's answer, connects, provokes an event, and
 * then checks the view, the frame's look, the port and the link state together. The last tests add
 * the record store, with results that cannot be written and a change of year. Message boxes are
 * answered by a responder, which says No to questions unless a test changes it.
 */
#include <gmock/gmock.h>

#include <QCloseEvent>
#include <QCursor>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include "common/controls/toolbar.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/results/record_list.h"
#include "qervo/results/result_dialog.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/window_title.h"
#include "qervo/store/data_folder.h"
#include "resources/qervo/dialogs/measure_dialog_table.h"
#include "tests/qervo/shell/window/fake_analyzer.h"
#include "tests/qervo/shell/window/window_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using MainWindowTest = ShellWindowTest;

TEST_F(MainWindowTest, FrameHasTitleToolbarAndIndicatorsButNoMenu) {
    QervoMainWindow& frame = Frame();
    EXPECT_EQ(frame.windowTitle().toStdString(), "QERVO_2026.dat - QERVO");
    EXPECT_EQ(frame.menuWidget(), nullptr);

    std::vector<int> ids;
    std::vector<std::string> tips;
    for (QAction* action : frame.toolBar().CommandButtons()) {
        ids.push_back(action->data().toInt());
        tips.push_back(action->toolTip().toStdString());
    }
    EXPECT_EQ(ids, (std::vector<int>{32788, 32787, 32771, 32772, 32773, 32774, 32776}));
    EXPECT_EQ(tips, (std::vector<std::string>{"connect (F2)", "disconnect (F3)",
                                              "registration (F5)", "measure (F6)", "result (F7)",
                                              "setting (F8)", "exit (Ctrl+Q)"}));
    // Seven command buttons and two separators.
    EXPECT_EQ(frame.toolBar().actions().size(), 9);  // with the two separators
    EXPECT_FALSE(frame.showsConnectedLook());

    std::vector<std::string> indicators;
    for (QLabel* label : frame.statusBar()->findChildren<QLabel*>()) {
        indicators.push_back(label->text().toStdString());
    }
    EXPECT_EQ(indicators, (std::vector<std::string>{"CAP", "NUM", "SCRL"}));
}

TEST_F(MainWindowTest, ViewDrawsTheLogoCentredUnscaledOrStaysPlain) {
    QervoView& view = View();
    Frame().resize(640, 480);
    Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    const int width = view.width();
    const int height = view.height();
    const QRgb background = qRgb(1, 1, 1);

    // No logo file has been made yet, so the whole view must be background.
    const QImage plain = view.grab().toImage();
    ASSERT_EQ(plain.size(), QSize(width, height));
    for (QPoint p : {QPoint(0, 0), QPoint(width / 2, height / 2), QPoint(width - 1, height - 1)}) {
        EXPECT_EQ(plain.pixel(p), background) << p.x() << "," << p.y();
    }

    // Odd sizes make the centring round: in a view 640 wide, (640 - 11) / 2 gives 314, and the
    // logo covers columns 314 to 324.
    QImage logo(11, 7, QImage::Format_RGB32);
    logo.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(logo.save(QString::fromStdString(program_.path() + "Resources/breathlogo.bmp")));
    // The same view now draws the logo, so a file missing at one paint is not remembered as
    // missing at the next.
    const QImage drawn = view.grab().toImage();
    const int left = (width - 11) / 2;
    const int top = (height - 7) / 2;
    EXPECT_EQ(drawn.pixel(left, top), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(left + 10, top + 6), qRgb(255, 0, 0));
    // The pixels just outside the logo's edges are still background, which shows that it was
    // neither scaled nor tiled.
    EXPECT_EQ(drawn.pixel(left - 1, top), background);
    EXPECT_EQ(drawn.pixel(left + 11, top + 6), background);
    EXPECT_EQ(drawn.pixel(left, top + 7), background);
}

TEST_F(MainWindowTest, DroppedFileRunsTheFirstUpdateAgain) {
    QervoMainWindow& frame = Frame();
    // The year changes after the frame was made, so a 2027 title can only come from the update
    // being run again.
    SetClockForTesting([] { return kJanuary2027; });
    const std::string dropped = program_.path() + "any.dat";
    {
        // Both events keep a pointer to the mime data, which must therefore outlive them.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&frame, &enter);
        // Qt offers a drop only to a widget that has accepted the drag, so this has to come first.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&frame, &drop);
    }
    // The document takes the dropped path, while the title still names the yearly file of the
    // clock and not any.dat.
    EXPECT_EQ(frame.document().pathName().toStdString(), dropped);
    EXPECT_EQ(frame.windowTitle().toStdString(), "QERVO_2027.dat - QERVO");
}

// The button a look draws greyed (both stay enabled), as assistive tools read it.
QString GreyedDescription(QervoMainWindow& frame, int command) {
    // The description sits on the button the toolbar made for the action, not on the action
    // itself. It is empty for a button drawn normally.
    return frame.toolBar().widgetForAction(frame.commandAction(command))->accessibleDescription();
}

TEST_F(MainWindowTest, ConnectByConfiguredPortAnsweredByEndThenDisconnect) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    EXPECT_EQ(GreyedDescription(Frame(), kDisconnectCommand),
              "Drawn greyed: no analyzer is linked");
    EXPECT_EQ(GreyedDescription(Frame(), kConnectCommand), "");
    Command(kConnectCommand);
    EXPECT_EQ(GreyedDescription(Frame(), kConnectCommand), "Drawn greyed: the analyzer is linked");
    EXPECT_EQ(GreyedDescription(Frame(), kDisconnectCommand), "");

    EXPECT_TRUE(View().connected());
    EXPECT_FALSE(View().busy());
    EXPECT_TRUE(View().watchdogActive());
    EXPECT_TRUE(Frame().showsConnectedLook());
    EXPECT_EQ(station_.link().state(), LinkState::Linked);
    EXPECT_TRUE(messages_.texts().empty());
    // One probe was enough: \"$END\" counts as an answer just as \"$i7\" does in other tests.
    EXPECT_EQ(analyzer.commands(), std::vector<std::string>{kProbeLine});

    Command(kDisconnectCommand);
    // The release is written at once but read on the analyzer's next timer tick, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return analyzer.Count(kReleaseLine) == 1; }));
    EXPECT_FALSE(View().connected());
    EXPECT_FALSE(View().watchdogActive());
    EXPECT_FALSE(Frame().showsConnectedLook());
    EXPECT_FALSE(PortIsOpen());
    EXPECT_EQ(station_.link().state(), LinkState::Idle);
}

TEST_F(MainWindowTest, AutomaticSearchOpensOnlyTheAnalyzersPort) {
    FakeAnalyzer other(ports_.path(), 3);
    FakeAnalyzer analyzer(ports_.path(), 5);
    // The other device would answer a probe too, so choosing by answer alone could pick it. What
    // sets the two apart is the description beside each port.
    other.answer = AnswerProbesWith("$i7\r\n");
    analyzer.answer = AnswerProbesWith("$i7\r\n");
    std::ofstream(ports_.path() + "COM3.txt") << "USB Serial Port\nBridge Devices UART\n";
    std::ofstream(ports_.path() + "COM5.txt")
        << "STM32 Virtual ComPort\nSTMicroelectronics Virtual COM Port\n";
    station_.settings().usbAutoSearch = 1;
    // No port is configured, so the 5 found later must be the search's own result.
    station_.settings().comPort = 0;

    Command(kConnectCommand);

    EXPECT_TRUE(View().connected());
    EXPECT_EQ(station_.settings().comPort, 5);
    EXPECT_EQ(analyzer.Count(kProbeLine), 1);
    // The port of the other device must not even be written to.
    EXPECT_TRUE(other.commands().empty());
    EXPECT_TRUE(messages_.texts().empty());
}

// The line under "Failed to Open Serial Port" says what the search found: no
// analyzer among the ports present, or the analyzer's ports that were tried.
TEST_F(MainWindowTest, AFailedSearchSaysWhichPortsItFoundAndTried) {
    FakeAnalyzer other(ports_.path(), 3);
    std::ofstream(ports_.path() + "COM3.txt") << "USB Serial Port\nBridge Devices UART\n";
    station_.settings().usbAutoSearch = 1;
    station_.settings().comPort = 0;

    // With only COM3 present, the search has no port worth trying; the second connect below finds
    // COM5 but gets no answer there.
    Command(kConnectCommand);
    {
        FakeAnalyzer silent(ports_.path(), 5);
        std::ofstream(ports_.path() + "COM5.txt")
            << "STM32 Virtual ComPort\nSTMicroelectronics Virtual COM Port\n";
        Command(kConnectCommand);
    }

    ASSERT_EQ(messages_.texts().size(), 2u);
    EXPECT_THAT(messages_.texts()[0],
                StartsWith("Failed to Open Serial Port\nNo analyzer found: none of the serial "
                           "ports present ("));
    EXPECT_THAT(messages_.texts()[0], HasSubstr("COM3"));
    // The configured port is 0 here, and that must not be told to the operator as if it were a
    // port.
    EXPECT_THAT(messages_.texts()[0], Not(HasSubstr("COM0")));
    EXPECT_THAT(messages_.texts()[1],
                StartsWith("Failed to Open Serial Port\nNo analyzer answered on the ports tried "
                           "(COM5). The last one: COM5 ("));
    // COM3 was present in both searches and was left alone in both.
    EXPECT_TRUE(other.commands().empty());
    EXPECT_FALSE(View().connected());
}

TEST_F(MainWindowTest, SilentAnalyzerFailsWhileTheWindowAnswersAndASecondConnectWorks) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    QervoView& view = View();
    // Clicked during the 5-second wait: the exit question comes while busy.
    bool busyWhenClicked = false;
    bool waitCursorWhenClicked = false;
    // Fires inside the connect below, whose wait pumps events; had the wait blocked the thread,
    // the click would come too late and both flags would be false.
    QTimer::singleShot(300, [&] {
        busyWhenClicked = view.busy();
        waitCursorWhenClicked = view.cursor().shape() == Qt::WaitCursor;
        QAction* exit = Frame().toolBar().CommandButtons().back();
        QTest::mouseClick(Frame().toolBar().widgetForAction(exit), Qt::LeftButton);
    });

    Command(kConnectCommand);

    EXPECT_TRUE(busyWhenClicked);
    EXPECT_TRUE(waitCursorWhenClicked);
    // The order shows that the exit question was asked and answered during the wait, and that the
    // No let the connect go on to its own failure.
    ASSERT_EQ(messages_.texts().size(), 2u);
    EXPECT_EQ(messages_.texts()[0], "Exit this program ?");
    // The first line alone is compared, as the lines below it depend on the port and the error.
    EXPECT_EQ(messages_.texts()[1].substr(0, messages_.texts()[1].find('\n')),
              "Failed to Open Serial Port");
    EXPECT_FALSE(view.connected());
    EXPECT_FALSE(view.busy());
    // The wait cursor has to go on the failing path as well.
    EXPECT_NE(view.cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(PortIsOpen());
    EXPECT_FALSE(view.watchdogActive());

    analyzer.answer = AnswerProbesWith("$i7\r\n");
    Command(kConnectCommand);
    EXPECT_TRUE(view.connected());
    // One probe for each connect: the failed one did not repeat its probe.
    EXPECT_EQ(analyzer.Count(kProbeLine), 2);
}

TEST_F(MainWindowTest, WatchdogSendsNothingWithoutADeviceChange) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    // Long enough for the watchdog to tick; the count of one below is the connect's own probe.
    PumpStep(2500);  // two ticks or more

    EXPECT_EQ(analyzer.Count(kProbeLine), 1);
    EXPECT_TRUE(View().connected());
    EXPECT_TRUE(View().watchdogActive());
}

TEST_F(MainWindowTest, AfterADeviceChangeAnAnswerToTheSecondPollKeepsTheLink) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    QervoView& view = View();
    // Counts the connect's probe as 1, the unanswered first poll as 2 and the second poll, which
    // is answered, as 3.
    int probes = 0;
    analyzer.answer = [&](const std::string& command) -> std::string {
        if (command != kProbeLine) {
            return {};
        }
        ++probes;
        if (probes == 2) {
            // A tick that arrives while the first poll waits finds the link
            // being checked and does nothing.
            QCoreApplication::postEvent(&view, new QTimerEvent(view.watchdogTimerId()));
            return {};
        }
        return "$i7\r\n";
    };
    Command(kConnectCommand);
    ASSERT_TRUE(view.connected());

    Frame().deviceMonitor().RaiseChange();
    EXPECT_EQ(Frame().deviceChangeFlag(), 1);
    ASSERT_TRUE(WaitFor([&] { return probes == 3 && view.connected(); }));
    // Time for a stray poll or a late release to show itself before the counts are checked.
    PumpStep(300);

    EXPECT_EQ(probes, 3);
    EXPECT_TRUE(view.connected());
    EXPECT_TRUE(view.watchdogActive());
    // The poll that was answered has used up the change, so later ticks have nothing to check.
    EXPECT_EQ(Frame().deviceChangeFlag(), 0);
    EXPECT_EQ(station_.link().state(), LinkState::Linked);
    EXPECT_EQ(analyzer.Count(kReleaseLine), 0);
}

TEST_F(MainWindowTest, AnalyzerMissingBothPollsIsDisconnectedAndMeasureDialogClosed) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());
    Command(kMeasureCommand);
    // A QPointer turns null when its object is deleted, so the check below tells a destroyed
    // dialog from a merely hidden one.
    QPointer<MeasureDialog> measure = View().measureDialog();
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(FrameListener(), measure.data());

    // An empty function makes the analyzer silent, as if it had been unplugged.
    analyzer.answer = nullptr;
    Frame().deviceMonitor().RaiseChange();
    ASSERT_TRUE(WaitFor([&] { return !View().watchdogActive(); }));

    // The connect's probe and two unanswered polls.
    EXPECT_EQ(analyzer.Count(kProbeLine), 3);
    EXPECT_TRUE(WaitFor([&] { return analyzer.Count(kReleaseLine) == 1; }));
    EXPECT_FALSE(View().connected());
    EXPECT_EQ(measure, nullptr);
    EXPECT_EQ(View().measureDialog(), nullptr);
    EXPECT_FALSE(PortIsOpen());
    EXPECT_EQ(station_.link().state(), LinkState::Idle);
    EXPECT_FALSE(Frame().showsConnectedLook());
    // The loss is shown by the window's look and the closed dialog; the operator gets no message
    // box.
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(MainWindowTest, DisconnectPressedWhileAPollWaitsLetsGoOfTheLink) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    int probes = 0;
    analyzer.answer = [&](const std::string& command) -> std::string {
        if (command != kProbeLine) {
            return {};
        }
        // The second probe is the first poll after the device change.
        if (++probes == 2) {
            // Pressed while the poll waits: the action runs once the answer is handled.
            QMetaObject::invokeMethod(Frame().commandAction(kDisconnectCommand), &QAction::trigger,
                                      Qt::QueuedConnection);
            return {};
        }
        return "$END\r\n";
    };
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    Frame().deviceMonitor().RaiseChange();
    ASSERT_TRUE(WaitFor([&] { return analyzer.Count(kReleaseLine) == 1; }));
    PumpStep(1500);  // the poll's end and a further tick, if one came

    // An unanswered first poll would normally be followed by a second; after the disconnect that
    // one must not be sent.
    EXPECT_EQ(probes, 2);
    // The disconnect and the end of the poll both deal with the link, yet the analyzer may be
    // released just once.
    EXPECT_EQ(analyzer.Count(kReleaseLine), 1);
    EXPECT_FALSE(View().connected());
    EXPECT_FALSE(View().watchdogActive());
    EXPECT_FALSE(PortIsOpen());
    EXPECT_EQ(station_.link().state(), LinkState::Idle);
    EXPECT_FALSE(Frame().showsConnectedLook());
}

TEST_F(MainWindowTest, MeasureOpensOnlyWhenLinkedAndItsCloseGivesTheTargetBack) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    // Without a link the command does nothing, not even a message box being required here.
    Command(kMeasureCommand);
    EXPECT_EQ(View().measureDialog(), nullptr);

    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());
    Command(kMeasureCommand);
    MeasureDialog* measure = View().measureDialog();
    ASSERT_NE(measure, nullptr);
    Command(kMeasureCommand);
    EXPECT_EQ(View().measureDialog(), measure);  // at most one
    EXPECT_EQ(FrameListener(), measure);

    measure->close();
    // The view forgets the dialog through the event loop, not necessarily within close(), so the
    // test waits for it.
    ASSERT_TRUE(WaitFor([&] { return View().measureDialog() == nullptr; }));
    // While the dialog is open it receives what the frame passes on; closing it must hand that
    // role back to the view, or the target would be a dialog that is gone.
    EXPECT_EQ(FrameListener(), &View());
    EXPECT_TRUE(View().connected());
}

TEST_F(MainWindowTest, PrepareExitNoKeepsTheLinkYesReleasesItAndCloses) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Frame().show();
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    Command(kPrepareExitCommand);
    PumpStep(200);
    // The responder's No leaves window, port and link untouched.
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Exit this program ?"});
    EXPECT_TRUE(View().connected());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(analyzer.Count(kReleaseLine), 0);

    messages_.setYesNoAnswer(MessageAnswer::Yes);
    Command(kPrepareExitCommand);
    EXPECT_FALSE(PortIsOpen());  // released before the exit command is handled
    EXPECT_EQ(station_.link().state(), LinkState::Idle);
    EXPECT_TRUE(WaitFor([&] { return !Frame().isVisible(); }));
    EXPECT_TRUE(WaitFor([&] { return analyzer.Count(kReleaseLine) == 1; }));
    // Closing the window follows the release and must not send a second one.
    PumpStep(200);
    EXPECT_EQ(analyzer.Count(kReleaseLine), 1);
}

// This year's data file cannot be written (a folder in its place): a test
// stored now stays only in memory. Returns the file's path.
std::string BreakTheDataFile(QervoStation& station) {
    // The path comes from the store, so a data file has to be loaded before this is called.
    const std::string path = station.records().path();
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    return path;
}

TestRecord RecordOf(const char* id) {
    TestRecord record{};
    // strncpy pads a short id with nulls but adds none to an id that fills the field, so ids given
    // here must be shorter than it.
    std::strncpy(record.id, id, sizeof record.id);
    record.testTime = kMarch2026;
    return record;
}

// Exit, Yes, then the question about results not saved answered No: the
// station stays open and stays linked, its toolbar showing the link as it is.
TEST_F(MainWindowTest, ExitTurnedDownOverUnsavedResultsKeepsTheLinkAndItsLook) {
    std::filesystem::create_directories(program_.path() + "Data");
    ASSERT_TRUE(ReportLoadResult(station_.records().Load(YearlyDataPath(station_.folder(), 2026))));
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Frame().show();
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());
    // Broken after the load, so that the store has a valid path but its next write fails.
    BreakTheDataFile(station_);
    AppendOrExit(station_.records(), RecordOf("NONE"), false);
    // The result is held in memory, which is what makes the exit ask its second question.
    ASSERT_EQ(station_.records().pendingCount(), 1);
    std::vector<std::string> asked;
    SetMessageResponder([&](const MessageRequest& request) {
        asked.push_back(request.text);
        // Yes to the exit itself and No to whatever else is asked, here the question about results
        // not saved.
        return request.text == "Exit this program ?" ? MessageAnswer::Yes : MessageAnswer::No;
    });

    Command(kPrepareExitCommand);
    PumpStep(300);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].find("not saved"), std::string::npos) << asked[1];
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(View().connected());
    EXPECT_TRUE(PortIsOpen());
    EXPECT_TRUE(View().watchdogActive());
    EXPECT_TRUE(Frame().showsConnectedLook());
    // The analyzer is released only when the exit really goes ahead: a release sent before the
    // second answer would show up here.
    EXPECT_EQ(analyzer.Count(kReleaseLine), 0);
    // Takes the responder away before the local list it writes to goes out of scope.
    SetMessageResponder({});
}

// The year ends with a stored test while a later one cannot be written: the
// rollover waits for it, and the lists keep showing the old year's file.
TEST_F(MainWindowTest, AYearRolloverThatWaitsForUnsavedResultsLeavesTheListsAsTheyAre) {
    std::filesystem::create_directories(program_.path() + "Data");
    RecordFile& store = station_.records();
    const std::string path2026 = YearlyDataPath(station_.folder(), 2026);
    ASSERT_TRUE(ReportLoadResult(store.Load(path2026)));
    ASSERT_EQ(store.Append(RecordOf("NONE"), false).stored.error, RecordFileError::None);
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Frame().show();
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());
    Command(kMeasureCommand);
    ASSERT_NE(View().measureDialog(), nullptr);
    auto* measureList = qobject_cast<RecordListView*>(View().measureDialog()->control(kRecordList));
    ASSERT_NE(measureList, nullptr);
    ASSERT_EQ(measureList->rowCount(), 1);
    ResultDialog* results = View().resultDialog();
    ASSERT_NE(results, nullptr);
    // Taken before the new appends, to tell later whether the result dialog was emptied and loaded
    // again.
    const int resultRows = results->rowCount();
    bool rolledOver = false;
    View().SetYearRolloverHook([&](const std::string&) { rolledOver = true; });
    SetClockForTesting([] { return kJanuary2027; });

    // The first test of the new year is written; before the rollover runs, the next is not.
    ASSERT_EQ(store.Append(RecordOf("NONE"), false).stored.error, RecordFileError::None);
    // The order matters: the first append has already asked for the rollover, which waits for the
    // event loop, and the file breaks before the loop gets to run.
    BreakTheDataFile(station_);
    AppendOrExit(store, RecordOf("NONE"), false);
    ASSERT_EQ(store.pendingCount(), 1);
    // Lets the waiting rollover run and find the unsaved result.
    PumpStep(300);

    EXPECT_FALSE(rolledOver);
    EXPECT_EQ(store.path(), path2026);
    // One test from before the new year and two from after it, all still in the old year's store;
    // switching files now would lose the one not written.
    EXPECT_EQ(store.count(), 3);
    ASSERT_NE(View().measureDialog(), nullptr);
    // The store holds three but the list still shows its one row, so it was not rebuilt.
    EXPECT_EQ(measureList->rowCount(), 1) << "the measure list is kept";
    EXPECT_GE(results->rowCount(), resultRows) << "the result dialog is not loaded again";
    ASSERT_EQ(messages_.texts().size(), 1u) << messages_.texts().back();
    EXPECT_NE(messages_.texts()[0].find("not saved"), std::string::npos);
}

TEST_F(MainWindowTest, CloseBoxSendsTheReleaseOnceAndEndsTheLinkState) {
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    Frame().show();
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    EXPECT_TRUE(Frame().close());
    EXPECT_EQ(station_.link().state(), LinkState::Idle);
    // Destroying the view must close the port without releasing the analyzer again, since the
    // close has already done so.
    frame_.reset();  // the view's end closes the port
    EXPECT_FALSE(PortIsOpen());
    // The analyzer outlives the frame and can still read what was written before the port closed.
    PumpStep(300);
    EXPECT_EQ(analyzer.Count(kReleaseLine), 1);
}

TEST_F(MainWindowTest, YearEndedByAStoredTestSwitchesTheDataFile) {
    std::filesystem::create_directories(program_.path() + "Data");
    RecordFile& store = station_.records();
    ASSERT_TRUE(ReportLoadResult(store.Load(YearlyDataPath(station_.folder(), 2026))));
    std::string formerPath;
    // The hook is given the path of the file being left, not of the one being opened.
    View().SetYearRolloverHook([&](const std::string& path) { formerPath = path; });
    SetClockForTesting([] { return kJanuary2027; });

    // The record carries no date of its own, so the new year is recognised by the clock.
    AppendOrExit(store, TestRecord{}, false);  // the first test of the new year: old file
    EXPECT_EQ(store.count(), 1);
    // The switch comes later, from the event loop, which is why the test just stored is still
    // counted in the old file above.
    ASSERT_TRUE(WaitFor([&] { return store.path() == YearlyDataPath(station_.folder(), 2027); }));
    // The new year's store starts empty; the test that ended the old year stays behind in the 2026
    // file.
    EXPECT_EQ(store.count(), 0);
    EXPECT_TRUE(std::filesystem::exists(YearlyDataPath(station_.folder(), 2027)));
    EXPECT_EQ(formerPath, YearlyDataPath(station_.folder(), 2026));
}

}  // namespace
