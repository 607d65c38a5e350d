// The measure dialog on the offscreen platform: subject choice, the state the
// analyzer's frames draw, the buttons and keys that start and close, resizing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "common/controls/text_button.h"
#include "common/serial/serial_port.h"
#include "platform/message_box.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/results/record_list.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// The main view's side: what the dialog tells it, in order.
enum class Told { Closed, LinkCheckAnswered };
struct ViewStandIn {
    void Listen(MeasureDialog* dialog) {
        // QDialog emits finished when it is accepted, rejected or closed, but not when it is
        // simply deleted, so a deletion adds no Closed.
        QObject::connect(dialog, &QDialog::finished, [this] { told.push_back(Told::Closed); });
        QObject::connect(dialog, &MeasureDialog::linkCheckAnswered,
                         [this] { told.push_back(Told::LinkCheckAnswered); });
    }
    std::vector<Told> told;
};

TestRecord RecordOf(const char* id, std::int64_t time) {
    TestRecord r{};
    // The record starts as all zeros and at most sizeof(r.id) - 1 characters are copied, so the id
    // stays zero-terminated even when the given text is too long.
    std::strncpy(r.id, id, sizeof(r.id) - 1);
    r.testTime = time;
    r.mode = 1;
    r.value = 0.01f;
    return r;
}

class MeasureDialogTest : public testing::Test {
  protected:
    // Builds the state the tests count from: three stored records, two of A1 and one of B2, and an
    // open dialog. Settings, subjects and records are in place before the dialog is constructed,
    // and its outside calls are replaced after it is shown.
    void SetUp() override {
        TestApp();
        ::mkdir((folder_.path() + "Data").c_str(), 0777);
        ASSERT_TRUE(
            ReportLoadResult(station_.records().Load(YearlyDataPath(station_.folder(), 2026))));
        station_.settings() = StationConfig{};
        station_.settings().resultKind = 1;
        station_.settings().lowThreshold = 0.07f;
        station_.settings().highThreshold = 0.15f;
        // The ids are out of order on purpose: A1 is entry 2 here but row 1 in the sorted choice,
        // so a mix-up of row and entry number shows.
        station_.subjects().SetEntries(
            {{"NONE", "ANYBODY"}, {"B2", "Bob"}, {"A1", "Alice"}, {"C3", "Carol"}});
        for (auto [id, time] : {std::pair{"A1", 100}, {"B2", 200}, {"A1", 300}}) {
            AppendOrExit(station_.records(), RecordOf(id, time), false);
        }
        // The callback is the dialog's way to clear the device-change flag; counting the calls
        // tells the closes that clear it from those that leave it.
        dialog_ = new MeasureDialog(station_, [this] { ++flagClears_; });
        view_.Listen(dialog_);
        dialog_->show();
        // With these functions the cycle sees an open port and 2^40 bytes of free disk, and what
        // it sends lands in sent_. The tests therefore depend neither on a connected device nor on
        // the disk of the machine.
        CycleIo io;
        io.portOpen = [] { return true; };
        io.send = [this](const char* text) { sent_.emplace_back(text); };
        io.freeDiskSpace = [] { return std::uint64_t{1} << 40; };
        state().cycle.ReplaceIo(io);
    }
    void TearDown() override {
        // A test may already have closed the dialog; the QPointer is then null and the delete does
        // nothing.
        delete dialog_.data();
        station_.link().SetStateForTesting(LinkState::Idle);
    }

    MeasureDialogState& state() { return dialog_->state(); }
    template <typename T>
    T* control(int id) {
        // The cast gives null when the control is of another class, so T must match the real
        // widget or a base of it.
        return qobject_cast<T*>(dialog_->control(id));
    }
    // Emits the port's signal directly, one frame after the other, each with its closing carriage
    // return. The tests check the outcome right after the call, so they rely on the frames being
    // handled before emit returns.
    void Frames(std::initializer_list<const char*> frames) {
        for (const char* frame : frames) {
            emit station_.link().port().frameReceived(QByteArray(frame));
        }
    }
    // Runs the events already posted, such as a close put off by a button or key. Deferred
    // deletions are not carried out here; Closed() does that.
    void Settle() { QCoreApplication::processEvents(); }
    // A dialog that deletes itself later is still alive after Settle(), so the pending deletions
    // are forced first; only then does a null QPointer mean closed. Calling it while the dialog
    // stays open is harmless to the test and gives false.
    bool Closed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog_.isNull();
    }

    // Members are destroyed in reverse order, so the scratch folder outlasts the station whose
    // files lie in it.
    ScratchFolder folder_;
    ViewStandIn view_;
    QervoStation station_{ProgramFolder(folder_.path())};
    QPointer<MeasureDialog> dialog_;
    std::vector<std::string> sent_;
    int flagClears_ = 0;
};

// "Ready" and its mark are only the opening look: a start stays refused until the analyzer sends
// "END". Entry zero is the pending subject from the beginning.
TEST_F(MeasureDialogTest, StartsReadyAsTheSerialTargetInLinkStateOne) {
    EXPECT_EQ(station_.link().state(), LinkState::TestStarted);
    EXPECT_EQ(dialog_->windowTitle(), "Measure");
    EXPECT_EQ(control<TextButton>(kResultDisplay)->text, "Ready");
    EXPECT_TRUE(control<QCheckBox>(kReadyMark)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(kBlowingMark)->isChecked());
    EXPECT_FALSE(state().cycle.startAllowed());
    EXPECT_STREQ(state().cycle.pending().id, "NONE");
}

TEST_F(MeasureDialogTest, SubjectsAreListedByIdAfterEntryZero) {
    auto* choice = control<QComboBox>(kSubjectChoice);
    ASSERT_EQ(choice->count(), 4);
    EXPECT_EQ(choice->itemText(0), "NONE");
    EXPECT_EQ(choice->itemText(1), "A1");
    EXPECT_EQ(choice->itemText(2), "B2");
    EXPECT_EQ(choice->itemText(3), "C3");

    choice->setCurrentIndex(1);
    // Compares a whole SubjectEntry from the id onwards, so the pending record must hold every
    // byte of the entry and not just the same id text. Row 1 maps to entry 2.
    EXPECT_EQ(
        std::memcmp(state().cycle.pending().id, &station_.subjects().at(2), sizeof(SubjectEntry)),
        0);
    EXPECT_EQ(control<QLabel>(kSubjectName)->text(), "Alice");
    auto* list = control<RecordListView>(kRecordList);
    // Of the three stored records two belong to A1, and the newer one, time 300, comes above time
    // 100.
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->CellText(0, 1), QString::fromStdString(RecordTimeText(300)));
    EXPECT_EQ(list->CellText(1, 1), QString::fromStdString(RecordTimeText(100)));

    choice->setCurrentIndex(3);
    EXPECT_EQ(list->rowCount(), 0);
    // Index -1 means no choice at all; the name then falls back to "Anybody", which differs in
    // case from entry zero's own "ANYBODY".
    choice->setCurrentIndex(-1);
    EXPECT_EQ(control<QLabel>(kSubjectName)->text(), "Anybody");
}

// Runs one full test: "END" permits the start, "BRE" moves on to the analysis and "R:" brings the
// result. The store grows from 3 to 4 records and A1's list from 2 to 3 rows.
TEST_F(MeasureDialogTest, StoredResultBecomesTheTopRow) {
    control<QComboBox>(kSubjectChoice)->setCurrentIndex(1);
    Frames({"END\r"});
    QTest::mouseClick(control<QWidget>(kStartButton), Qt::LeftButton);
    Frames({"BRE\r", "R:0.045 H R\r"});

    ASSERT_EQ(station_.records().count(), 4);
    auto* list = control<RecordListView>(kRecordList);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->CellText(0, 2), "0.045 %BAC");
    EXPECT_EQ(control<TextButton>(kUnitDisplay)->text, "%BAC");
    EXPECT_TRUE(control<QCheckBox>(kCompletionMark)->isChecked());
}

// A subject change shows the wait cursor for a moment; a dialog deleted during
// the wait (the view drops a lost link) leaves no wait cursor behind.
TEST_F(MeasureDialogTest, SubjectChangeWaitCursor) {
    const auto waiting = [] {
        return QApplication::overrideCursor() != nullptr &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    // Begins without a wait cursor, so the one seen next can only come from the subject change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiting(); }, 3000));
    control<QComboBox>(kSubjectChoice)->setCurrentIndex(1);
    EXPECT_TRUE(waiting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !waiting(); }, 3000));

    // Two changes in a row let the second wait begin while the first may still run. Qt stacks
    // override cursors and each needs its own restore, so a null cursor after the delete proves
    // that none was left on the stack.
    control<QComboBox>(kSubjectChoice)->setCurrentIndex(2);
    control<QComboBox>(kSubjectChoice)->setCurrentIndex(3);
    delete dialog_.data();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MeasureDialogTest, SubjectChoiceFollowsReadiness) {
    auto* choice = control<QComboBox>(kSubjectChoice);
    Frames({"END\r"});
    EXPECT_TRUE(choice->isEnabled());
    Frames({"STA\r"});
    EXPECT_FALSE(choice->isEnabled());
    // An unknown frame must not count as readiness: the choice stays locked after "STA" until a
    // real "END".
    Frames({"bogus\r"});
    EXPECT_FALSE(choice->isEnabled());
    Frames({"END\r"});
    EXPECT_TRUE(choice->isEnabled());
}

TEST_F(MeasureDialogTest, ResultDisplayColours) {
    // The letter after the number picks the fill: 0.045 is red with H and orange with L, although
    // it lies below the low threshold of 0.07 both times. A fill of 0 means none.
    const std::pair<const char*, QRgb> cases[] = {
        {"R:0.045 H R\r", qRgb(255, 0, 0)},
        {"R:0.045 L R\r", qRgb(255, 128, 0)},
        {"R:0.000 Z R\r", 0},
        {"R:PASS\r", 0},
        {"R:FAIL\r", qRgb(255, 0, 0)},
    };
    auto* display = control<TextButton>(kResultDisplay);
    for (const auto& [frame, fill] : cases) {
        // Each case runs a test of its own, since a start needs a fresh "END". "BRE" then clears
        // the colour of the case before, so a leftover fill cannot pass for the new one.
        Frames({"END\r"});
        QTest::mouseClick(control<QWidget>(kStartButton), Qt::LeftButton);
        Frames({"BRE\r"});
        EXPECT_EQ(display->fillColour, 0u) << "state texts clear the fill";
        Frames({frame});
        EXPECT_EQ(display->fillColour, fill) << frame;
        EXPECT_EQ(display->textColour, QColor(0, 0, 255));
        EXPECT_EQ(display->fontChoice, 1);
    }
}

// Checks both directions: a click neither sets the mark when it is off nor clears it once "STA"
// has set it. Only the analyzer's state may move it.
TEST_F(MeasureDialogTest, StateMarksIgnoreClicks) {
    auto* blowing = control<QCheckBox>(kBlowingMark);
    QTest::mouseClick(blowing, Qt::LeftButton);
    EXPECT_FALSE(blowing->isChecked());
    Frames({"STA\r"});
    QTest::mouseClick(blowing, Qt::LeftButton);
    EXPECT_TRUE(blowing->isChecked());
}

TEST_F(MeasureDialogTest, OkIsRefusedWhileBlowing) {
    Frames({"END\r"});
    QTest::mouseClick(control<QWidget>(kStartButton), Qt::LeftButton);
    Frames({"STA\r"});
    QTest::mouseClick(control<QWidget>(kOkButton), Qt::LeftButton);
    Settle();
    // Closed() carries out pending deletions first, so false means that the OK was really refused
    // and not just delayed.
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(view_.told.empty());

    Frames({"END\r"});
    QTest::mouseClick(control<QWidget>(kOkButton), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(view_.told, std::vector<Told>{Told::Closed});
    EXPECT_EQ(flagClears_, 1);
}

// Enter acts as Start in this link state and never as OK: before "END" it does nothing, afterwards
// it sends one start command, and the dialog stays open both times.
TEST_F(MeasureDialogTest, EnterStartsInLinkStateOne) {
    QTest::keyClick(dialog_.data(), Qt::Key_Return);
    Settle();
    EXPECT_TRUE(sent_.empty()) << "refused before the analyzer is ready";
    EXPECT_FALSE(Closed());

    Frames({"END\r"});
    QTest::keyClick(dialog_.data(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(sent_, std::vector<std::string>{"$STARTVARNOLT\r\n"});
    EXPECT_FALSE(Closed());
}

// "END" has made a start possible, yet nothing is sent: the link state alone turns Enter into OK.
// The key goes to the subject choice, which must let it through to the dialog.
TEST_F(MeasureDialogTest, EnterInLinkStateTwoClosesAsOk) {
    Frames({"END\r"});
    station_.link().SetStateForTesting(LinkState::ResultStored);
    QTest::keyClick(control<QWidget>(kSubjectChoice), Qt::Key_Return);
    Settle();
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(Closed());
    EXPECT_EQ(view_.told, std::vector<Told>{Told::Closed});
    EXPECT_EQ(flagClears_, 1);
}

TEST_F(MeasureDialogTest, EscapeAndTitleBarClose) {
    QTest::keyClick(dialog_.data(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(view_.told, std::vector<Told>{Told::Closed});
    EXPECT_EQ(flagClears_, 1);

    view_.told.clear();
    // The first dialog is already deleted, so a second one is opened on the same station.
    // flagClears_ is not reset: it stays at 1 from Escape, which shows that the title bar adds
    // nothing.
    dialog_ = new MeasureDialog(station_, [this] { ++flagClears_; });
    view_.Listen(dialog_);
    dialog_->show();
    dialog_->close();
    Settle();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(view_.told, std::vector<Told>{Told::Closed});
    EXPECT_EQ(flagClears_, 1) << "the title bar leaves the device-change flag";
}

TEST_F(MeasureDialogTest, DeletedByTheViewPostsNothing) {
    delete dialog_.data();
    Settle();
    EXPECT_TRUE(view_.told.empty());
}

// A link check of the view's watchdog while the dialog has the frames: the
// answer reaches the view, and only the answer.
TEST_F(MeasureDialogTest, LinkCheckAnswersAreHandedToTheView) {
    // Three frames arrive over two link states and exactly two answers are expected, so not every
    // frame counts as one. Comparing the whole list also rules out a Closed among them.
    station_.link().SetStateForTesting(LinkState::PollPending);
    Frames({"STA\r", "i7\r"});
    station_.link().SetStateForTesting(LinkState::Linked);
    Frames({"END\r"});
    EXPECT_EQ(view_.told, (std::vector<Told>{Told::LinkCheckAnswered, Told::LinkCheckAnswered}));
}

TEST_F(MeasureDialogTest, ListKeepsItsDistanceToTheEdges) {
    auto* list = control<QWidget>(kRecordList);
    const QSize dialogSize = dialog_->size();
    const QRect listRect = list->geometry();
    // Both changes count from the original size, so the second step shrinks the dialog by 200 in
    // each direction. The list must follow by the same amount while its top left corner stays put.
    for (int change : {100, -100}) {
        dialog_->resize(dialogSize + QSize(change, change));
        // The outcome of the wait is ignored on purpose; if the size is never reached, the
        // expectations below report it.
        static_cast<void>(
            QTest::qWaitFor([&] { return dialog_->size() == dialogSize + QSize(change, change); }));
        EXPECT_EQ(list->geometry().topLeft(), listRect.topLeft());
        EXPECT_EQ(list->size(), listRect.size() + QSize(change, change)) << change;
    }
}

// With no camera the preview timer shows the placeholder picture, fitted into
// the frame and centred at its top.
TEST_F(MeasureDialogTest, PreviewShowsThePlaceholder) {
    ::mkdir((folder_.path() + "Resources").c_str(), 0777);
    // The picture is written while the dialog is already open, so the preview has to pick it up on
    // a later timer tick. One plain colour makes a single pixel enough to recognise it.
    QImage placeholder(320, 240, QImage::Format_RGB32);
    placeholder.fill(qRgb(50, 100, 200));
    placeholder.save(QString::fromStdString(folder_.path() + "Resources/no_image.bmp"));
    QWidget* frame = control<QWidget>(kPreviewFrame);
    const QPoint middle = frame->rect().center();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame->grab().toImage().pixel(middle) == qRgb(50, 100, 200); }, 3000));
    EXPECT_NE(frame->grab().toImage().pixel(frame->width() - 4, frame->height() - 4),
              qRgb(50, 100, 200))
        << "the picture keeps its aspect and leaves the corner free";
}

TEST_F(MeasureDialogTest, ClearRowsEmptiesTheList) {
    control<QComboBox>(kSubjectChoice)->setCurrentIndex(1);
    dialog_->ClearRows();
    EXPECT_EQ(control<RecordListView>(kRecordList)->rowCount(), 0);
}

// The message boxes the frames and buttons open, as the operator sees them.
class MeasureMessageTest : public MeasureDialogTest {
  protected:
    // Counts visible boxes only, because an answered box can remain a child of the dialog until
    // its deferred deletion runs.
    std::vector<QMessageBox*> OpenBoxes() const {
        std::vector<QMessageBox*> open;
        for (QMessageBox* box : dialog_->findChildren<QMessageBox*>()) {
            if (box->isVisible()) {
                open.push_back(box);
            }
        }
        return open;
    }
    // A frame from the port, as its reader hands it over; fails instead of
    // hanging when the frame's handling waits in place for a box.
    void PortFrame(const char* frame) {
        // The timer can fire only if handling the frame runs an event loop. If emit returns at
        // once, the guard is destroyed unfired at the end of the function and the flag stays
        // false.
        bool waitedInPlace = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            waitedInPlace = true;
            // Rejecting the boxes ends the nested loop that waits for them; without this, emit
            // would never return and the failure could not be reported.
            for (QMessageBox* box : OpenBoxes()) {
                box->reject();
            }
        });
        guard.start(5000);
        emit station_.link().port().frameReceived(QByteArray(frame));
        EXPECT_FALSE(waitedInPlace) << frame << " was handled inside a nested event loop";
    }
    // Leaves the dialog just before a result, so the next "R:" frame completes the test.
    void StartTest() {
        PortFrame("END\r");
        QTest::mouseClick(control<QWidget>(kStartButton), Qt::LeftButton);
        PortFrame("BRE\r");
    }
};

// The data file cannot be written while tests go on (a folder in its place):
// each result is shown and kept, one question is up at a time and counts the
// results not saved, and Yes writes them once the file can be written again.
TEST_F(MeasureMessageTest, AWriteFailureShowsTheResultAndOneQuestionWhileFramesGoOn) {
    control<QComboBox>(kSubjectChoice)->setCurrentIndex(1);
    const std::string path = station_.records().path();
    // The appends in SetUp have created the file. A folder under the same name makes every attempt
    // to open it for writing fail, even for a user whom file permissions would not stop.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    auto* display = control<TextButton>(kResultDisplay);
    auto* list = control<RecordListView>(kRecordList);

    StartTest();
    PortFrame("R:0.045 H R\r");
    EXPECT_EQ(display->text, "0.045") << "the result is shown while its message is up";
    // A1's two rows plus the new one: an unsaved result is listed like a saved one, and
    // pendingCount() tells them apart.
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(station_.records().pendingCount(), 1);
    std::vector<QMessageBox*> boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    QPointer<QMessageBox> box = boxes.front();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(
        box->text().startsWith("1 test result is not saved in " + QString::fromStdString(path)))
        << box->text().toStdString();

    // The next test runs under the open box: handled, never a second box.
    Settle();
    StartTest();
    EXPECT_EQ(display->text, "ANALYZING");
    PortFrame("R:0.050 H R\r");
    PortFrame("END\r");
    EXPECT_TRUE(control<QCheckBox>(kReadyMark)->isChecked());
    EXPECT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->CellText(0, 2), "0.050 %BAC");
    EXPECT_EQ(station_.records().pendingCount(), 2);
    // It must be the very same box with its text changed in place, from "1 test result is" to "2
    // test results are", not a successor.
    ASSERT_EQ(OpenBoxes(), std::vector<QMessageBox*>{box.data()});
    EXPECT_TRUE(box->text().startsWith("2 test results are not saved"))
        << box->text().toStdString();

    // Yes while the file still cannot be written: the question comes again, alone.
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    Settle();
    // The boxes are looked up again, because the repeated question need not be the box that was
    // just answered.
    boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.front()->text().startsWith("2 test results are not saved"));

    // rmdir succeeds only on an empty folder, so this also shows that the failed attempts left
    // nothing inside.
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    QTest::mouseClick(boxes.front()->button(QMessageBox::Yes), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(station_.records().pendingCount(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The old file was removed, so appending the two kept results would not be enough: the 3
    // earlier records must be written again too, which gives the header plus 5 records.
    EXPECT_EQ(info.st_size, static_cast<off_t>(kDataFileHeaderSize + 5 * sizeof(TestRecord)));
}

// Start on a nearly full disk: a beep and one box, however often it is pressed;
// the analyzer's frames are drawn meanwhile.
TEST_F(MeasureMessageTest, DiskFullIsToldOnceWhileItsBoxIsUp) {
    CycleIo io;
    io.portOpen = [] { return true; };
    io.send = [this](const char* text) { sent_.emplace_back(text); };
    // No free space at all, while the port is open and "END" has arrived, so the disk is the only
    // reason left to refuse the start.
    io.freeDiskSpace = [] { return std::uint64_t{0}; };
    state().cycle.ReplaceIo(io);
    PortFrame("END\r");
    QTest::mouseClick(control<QWidget>(kStartButton), Qt::LeftButton);
    // The other start button meets the same refusal, and the box already open must serve for both.
    QTest::mouseClick(control<QWidget>(kFastStartButton), Qt::LeftButton);
    const std::vector<QMessageBox*> boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->text(), QString::fromLatin1(kDiskFullText));
    EXPECT_EQ(boxes.front()->standardButtons(), QMessageBox::Ok);
    EXPECT_TRUE(sent_.empty());
    // A frame arriving under the open box must still be drawn, and PortFrame fails if its handling
    // waits for the operator.
    PortFrame("STA\r");
    EXPECT_EQ(control<TextButton>(kResultDisplay)->text, "BLOW");
    QTest::mouseClick(boxes.front()->button(QMessageBox::Ok), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(OpenBoxes().empty());
}

}  // namespace
