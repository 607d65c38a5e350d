// The test cycle over a real pseudo-terminal: the test plays the analyzer line
// by line, or the simulator program plays whole tests.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "breath/measure/breath_cycle.h"
#include "breath/measure/breath_photo.h"
#include "breath/station/breath_station.h"
#include "platform/clock.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kPortNumber = 5;  // port index 4

// Each entry starts zeroed, and SetEntryText is given the size of the field it fills. The cycle
// tests need these entries because Measure accepts a typed ID only with its own subject's name.
std::vector<BreathSubjectEntry> Subjects(
    std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<BreathSubjectEntry> subjects;
    for (const auto& [id, name] : list) {
        BreathSubjectEntry entry{};
        SetEntryText(entry.id, sizeof entry.id, id);
        SetEntryText(entry.name, sizeof entry.name, name);
        subjects.push_back(entry);
    }
    return subjects;
}

// A missing file gives an empty string, so callers check the size first. Binary mode keeps the
// bitmap's bytes as they are on disk.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test holds the analyzer's end of the terminal while a real station has the other end open as
// COM5. Line plays one analyzer line and Sent collects the station's answers. The frame counter
// joins the two sides, so a test can check the state as soon as Line returns.
class CycleOnPty : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        // The port entry and the redirected ports folder must both be in place before the link
        // opens below, or the station would not find the terminal. Open takes an index counted
        // from zero, so port 5 is opened as 4.
        analyzer_.LinkAsPort(ports_.path(), kPortNumber);
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        station_->config().subjects =
            Subjects({{"ID1", "NAME1"}, {"ID2", "NAME2"}, {"KIM", "KIM"}});
        ASSERT_TRUE(station_->link().Open(kPortNumber - 1, 4).opened);
        QObject::connect(&station_->link(), &BreathLink::frameReceived, &station_->link(),
                         [this] { ++frames_; });
    }
    void TearDown() override { station_->link().Close(); }

    // Sends one analyzer line and waits until the station has handled it.
    void Line(const std::string& text) {
        // The count is taken before the write, so the wait is for a frame that came after it.
        // Lines the cycle ignores raise the counter too, which lets tests send them through here
        // as well.
        const int before = frames_;
        ASSERT_TRUE(analyzer_.Write("$" + text + "\r\n"));
        ASSERT_TRUE(PumpUntil(250, 20, [&] { return frames_ > before; })) << text;
    }
    // What the station sent within `ms`.
    std::string Sent(int ms = 300) { return analyzer_.Read(64, ms); }

    const BreathCycle& cycle() { return station_->cycle(); }
    const BreathDisplay& shown() { return station_->cycle().display(); }
    BreathRecord& record() { return station_->record(); }

    // Members are destroyed in reverse order: the station goes first, then the port redirection,
    // the terminal and the folders they use. Keep the station declared after what it depends on.
    ScratchFolder base_;
    ScratchFolder ports_;
    PseudoTerminal analyzer_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<BreathStation> station_;
    int frames_ = 0;
};

TEST_F(CycleOnPty, AWholeFastTestFromRecallToEnd) {
    // The fixed time lets the record's time be compared exactly after the BRE line.
    SetClockForTesting([] { return std::time_t{1224860645}; });
    ASSERT_EQ(station_->Measure("ID2", "NAME2"), MeasureOutcome::RecallSent);
    EXPECT_EQ(cycle().state(), BreathCycleState::RecallSent);
    EXPECT_EQ(analyzer_.ReadUntil("$RECALL\r\n"), "$RECALL\r\n");

    // The unit line does two things: it sets the record's unit, 1 for M, and it makes the station
    // answer with START and enter Running.
    Line("U/M");
    EXPECT_EQ(cycle().state(), BreathCycleState::Running);
    EXPECT_TRUE(shown().ready);
    EXPECT_EQ(record().unit, 1);
    EXPECT_EQ(analyzer_.ReadUntil("$START\r\n"), "$START\r\n");

    Line("INI PLEASE WAIT");
    // The text after INI is shown with its carriage return; only the line feed is gone.
    EXPECT_EQ(shown().resultText, "PLEASE WAIT\r");
    Line("STA");
    EXPECT_TRUE(shown().blowing);
    EXPECT_EQ(shown().resultText, "--");
    Line("BRE");
    EXPECT_TRUE(shown().analyzing);
    EXPECT_EQ(record().time, 1224860645);
    EXPECT_EQ(record().photo, 0);  // no camera in use
    Line("RES    0.1");
    EXPECT_TRUE(shown().completion);
    EXPECT_EQ(shown().resultText, "Low");
    EXPECT_EQ(shown().modeText, "Fast");
    EXPECT_EQ(record().level, 1);
    EXPECT_FLOAT_EQ(record().value, 0.1f);
    EXPECT_EQ(std::string(record().subject.id), "ID2");
    EXPECT_EQ(std::string(record().subject.name), "NAME2");
    Line("END");
    EXPECT_EQ(cycle().state(), BreathCycleState::Idle);
    // END clears the four progress flags but leaves the result text, so the operator can still
    // read the last result when the cycle is idle.
    EXPECT_FALSE(shown().ready || shown().blowing || shown().analyzing || shown().completion);
    EXPECT_EQ(shown().resultText, "Low");
    EXPECT_EQ(Sent(), "");  // nothing else was sent
    SetClockForTesting({});
}

TEST_F(CycleOnPty, AWholeNormalTestShowsTheValueWithTheAnalyzersUnit) {
    station_->config().settings.mode = 1;
    // The level starts at 2 because 0.1 would be graded 1 in Fast mode. Finding 2 at the end
    // therefore proves that a Normal test left the level alone.
    station_->record().level = 2;  // from an earlier Fast test
    ASSERT_EQ(station_->Measure("ID1", "NAME1"), MeasureOutcome::RecallSent);
    Line("U/G");
    Line("STA");
    Line("BRE");
    Line("RES    0.1");
    EXPECT_EQ(shown().resultText, "0.100 g/l");
    EXPECT_EQ(shown().modeText, "Normal");
    EXPECT_EQ(record().level, 2);  // not graded in Normal mode
    Line("END");
    EXPECT_EQ(cycle().state(), BreathCycleState::Idle);
    // Nothing was read earlier in this test, so this one read covers the whole exchange: one
    // recall and one start.
    EXPECT_EQ(Sent(), "$RECALL\r\n$START\r\n");
}

TEST_F(CycleOnPty, LinesOutsideATestAndOutOfOrderAreHandledAsTheStatesSay) {
    // Idle: every line is ignored.
    Line("U/M");
    Line("RES    0.3");
    EXPECT_EQ(cycle().state(), BreathCycleState::Idle);
    EXPECT_EQ(shown().resultText, "Ready");
    EXPECT_EQ(Sent(), "");

    // A typed ID with another subject's name is refused.
    EXPECT_EQ(station_->Measure("ID1", "NAME2"), MeasureOutcome::NotValidSubject);
    EXPECT_EQ(cycle().state(), BreathCycleState::Idle);

    ASSERT_EQ(station_->Measure("ID1", "NAME1"), MeasureOutcome::RecallSent);
    Line("END");  // not running yet: ignored
    Line("U/X");  // not a unit
    EXPECT_EQ(cycle().state(), BreathCycleState::RecallSent);
    // A second Measure while the recall is unanswered is ignored and sends nothing, which the
    // single RECALL in the read below confirms.
    EXPECT_EQ(station_->Measure("ID1", "NAME1"), MeasureOutcome::Ignored);
    Line("U/B");
    Line("U/B");  // again while running: START again
    EXPECT_EQ(Sent(), "$RECALL\r\n$START\r\n$START\r\n");
    // A result before blowing is shown all the same.
    Line("RES    0.3");
    EXPECT_EQ(shown().resultText, "Hi");
    EXPECT_FALSE(shown().blowing);

    // A choice during the test: END is ignored, the next Measure recalls again.
    station_->SubjectChosen(nullptr);
    // Choosing a subject takes the cycle out of Running, and END acts only in Running. The state
    // therefore stays SubjectSet until Measure sends a new recall.
    EXPECT_EQ(cycle().state(), BreathCycleState::SubjectSet);
    Line("END");
    EXPECT_EQ(cycle().state(), BreathCycleState::SubjectSet);
    EXPECT_EQ(station_->Measure("", ""), MeasureOutcome::RecallSent);
    EXPECT_EQ(Sent(), "$RECALL\r\n");
}

TEST_F(CycleOnPty, TheBreathLineSavesOneStillAsABitmapNamedAfterTheSubjectAndTime) {
    station_->config().settings.useWebCamera = 1;
    station_->config().settings.useSound = 0;
    QImage still(3, 2, QImage::Format_RGB888);
    still.fill(QColor(10, 20, 30));
    station_->SetStillFrameSource([still] { return still; });
    // 27 October 2008, 15:04:05 UTC (the tests run in UTC).
    SetClockForTesting([] { return std::time_t{1225119845}; });
    ASSERT_EQ(station_->Measure("KIM", "KIM"), MeasureOutcome::RecallSent);
    Line("U/M");
    Line("STA");
    Line("BRE");
    SetClockForTesting({});

    // The name uses a 12-hour clock with the half of the day in front, so 15:04:05 becomes
    // PM_03_04_05.
    const std::string path = base_.path() + "Photo/KIM_2008_10_27__PM_03_04_05.bmp";
    EXPECT_EQ(cycle().lastPhotoPath(), path);
    EXPECT_EQ(record().photo, 1);
    EXPECT_TRUE(shown().previewFrozen);
    const std::string bytes = ReadFile(path);
    // A row of 3 pixels takes 9 bytes and is padded to 12, a multiple of 4. Two rows after the 14
    // and 40 byte headers make 78 bytes.
    ASSERT_EQ(bytes.size(), 14u + 40u + 2u * 12u);
    EXPECT_EQ(bytes.substr(0, 14), BitmapFileBytes(still).left(14).toStdString());
    Line("END");
    EXPECT_FALSE(shown().previewFrozen);
}

TEST_F(CycleOnPty, ACheckRunTakesNoPhotoTouchesNoRecordAndGivesItsValueOnce) {
    station_->config().settings.useWebCamera = 1;
    station_->config().settings.useSound = 0;
    station_->config().settings.mode = 0;  // Fast: the check still gives the value
    QImage still(3, 2, QImage::Format_RGB888);
    still.fill(QColor(10, 20, 30));
    station_->SetStillFrameSource([still] { return still; });
    // This is a copy, since record() returns a reference that would show later changes on both
    // sides of the comparison.
    const BreathRecord before = record();
    std::vector<double> values;
    int stored = 0;
    QObject::connect(station_.get(), &BreathStation::checkResulted, station_.get(),
                     [&](double value) { values.push_back(value); });
    // Both outcomes of storing raise the same counter, so zero at the end means that neither was
    // announced.
    QObject::connect(station_.get(), &BreathStation::testStored, station_.get(), [&] { ++stored; });
    QObject::connect(station_.get(), &BreathStation::testNotStored, station_.get(),
                     [&] { ++stored; });

    ASSERT_EQ(station_->StartCheck(), MeasureOutcome::RecallSent);
    EXPECT_EQ(Sent(), "$RECALL\r\n");
    EXPECT_EQ(station_->StartCheck(), MeasureOutcome::Ignored) << "one run at a time";
    EXPECT_EQ(station_->Measure("KIM", "KIM"), MeasureOutcome::Ignored);
    Line("U/M");
    EXPECT_EQ(Sent(), "$START\r\n");
    Line("STA");
    Line("BRE");
    Line("RES    0.101");
    EXPECT_EQ(shown().resultText, "0.101 mg/l");  // the value, whatever the mode
    Line("RES    0.102");  // a second result of one run is shown, not told again
    Line("END");

    // The value passes through a float, so the expected number is 0.101f widened to double, which
    // is not equal to the double 0.101. The single element also shows that 0.102 was not reported.
    EXPECT_EQ(values, std::vector<double>{static_cast<double>(0.101f)});
    EXPECT_EQ(stored, 0);
    EXPECT_TRUE(cycle().lastPhotoPath().empty());
    // The camera setting is on and a still is available, so the missing folder is due to the check
    // run and not to a lack of picture.
    EXPECT_FALSE(std::filesystem::exists(base_.path() + "Photo"));
    const auto fields = [](const BreathRecord& r) {
        return std::tuple(r.time, r.mode, r.level, r.unit, r.value, r.photo);
    };
    EXPECT_EQ(fields(record()), fields(before)) << "the record changed";
    EXPECT_FALSE(cycle().checkRun());
    EXPECT_EQ(cycle().state(), BreathCycleState::Idle);
}

TEST_F(CycleOnPty, ASubjectNameThatIsNoFileNameWritesNoPhoto) {
    station_->config().settings.useWebCamera = 1;
    station_->config().subjects = Subjects({{"EV", "../../evil"}});
    station_->SetStillFrameSource([] { return PlaceholderFrame(); });
    ASSERT_EQ(station_->Measure("EV", "../../evil"), MeasureOutcome::RecallSent);
    Line("U/M");
    Line("BRE");
    // The flag is set although no file is written; the empty path is what tells that no photo was
    // saved.
    EXPECT_EQ(record().photo, 1);
    EXPECT_EQ(cycle().lastPhotoPath(), "");
    // Nothing in the station's folder, nothing beside it where "../../" would lead.
    EXPECT_TRUE(std::filesystem::is_empty(base_.path()));
    // The base path ends in a slash, so the first parent_path only drops that slash and the second
    // reaches the folder above. "Photo/../../evil" would lead there too.
    const auto outside = std::filesystem::path(base_.path()).parent_path().parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(outside)) {
        EXPECT_NE(entry.path().filename().string().rfind("evil_", 0), 0u) << entry.path();
    }
    // The refused photo does not stop the test: the result is still graded and shown.
    Line("RES    0.01");
    EXPECT_EQ(shown().resultText, "0");
}

TEST_F(CycleOnPty, WithTheCameraOnAndNoCameraThePhotoFlagIsSetAndNoFileWritten) {
    station_->config().settings.useWebCamera = 1;
    ASSERT_EQ(station_->Measure("ID1", "NAME1"), MeasureOutcome::RecallSent);
    Line("U/M");
    Line("BRE");
    EXPECT_EQ(record().photo, 1);
    EXPECT_FALSE(std::filesystem::exists(cycle().lastPhotoPath()));
}

// The simulator program plays whole tests.
class CycleWithSimulator : public testing::Test {
  protected:
    // A skip or a failed assertion in here leaves only this helper, so each test must check
    // IsSkipped before it uses station_, which is still null after a skip.
    void Start(const QString& result) {
        TestApp();
        simulator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator_.start(
            ANALYZER_SIM_PATH,
            {"--breath", "--folder", QString::fromStdString(ports_.path()), "--port",
             QString::number(kPortNumber), "--quiet", "--pause", "40", "--result", result});
        const std::string entry = ports_.path() + "COM5";
        if (!PumpUntil(100, 50, [&] { return std::filesystem::exists(entry); })) {
            GTEST_SKIP() << "the analyzer simulator did not start";
        }
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        // Settings are reset here, so a test that wants another mode must set it after Start.
        station_->config().settings = DefaultBreathSettings();
        station_->config().subjects = Subjects({{"ID1", "NAME1"}});
        ASSERT_TRUE(station_->link().Open(kPortNumber - 1, 4).opened);
    }
    void TearDown() override {
        if (station_) {
            station_->link().Close();
        }
        simulator_.terminate();
        simulator_.waitForFinished(5000);
    }
    // One whole test; returns the display at its end.
    std::string RunTest() {
        EXPECT_EQ(station_->Measure("ID1", "NAME1"), MeasureOutcome::RecallSent);
        // Measure leaves the cycle in RecallSent, so Running is awaited first to show that the
        // simulator answered, and then Idle for its END. The result text outlives END and can be
        // read afterwards.
        EXPECT_TRUE(PumpUntil(
            200, 20, [&] { return station_->cycle().state() == BreathCycleState::Running; }));
        EXPECT_TRUE(PumpUntil(200, 20,
                              [&] { return station_->cycle().state() == BreathCycleState::Idle; }));
        return station_->cycle().display().resultText;
    }

    ScratchFolder base_;
    ScratchFolder ports_;
    QProcess simulator_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<BreathStation> station_;
};

// The simulator takes the listed results in turn, one for each test: 0.01 gives "0", 0.1 gives
// "Low" and 0.25 gives "Hi". The record then holds the last test's level, 2.
TEST_F(CycleWithSimulator, FastTestsGiveTheLevelWords) {
    Start("0.01 M,0.1 M,0.25 M");
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(RunTest(), "0");
    EXPECT_EQ(RunTest(), "Low");
    EXPECT_EQ(RunTest(), "Hi");
    EXPECT_EQ(station_->record().level, 2);
    EXPECT_EQ(station_->record().unit, 1);
}

TEST_F(CycleWithSimulator, NormalTestsGiveTheValueAndUnit) {
    Start("0.045 B,0.1 M,0.2 G");
    if (IsSkipped()) {
        return;
    }
    station_->config().settings.mode = 1;
    // The letter after each value selects the unit shown: B for %BAC, M for mg/l and G for g/l.
    // Values are shown with three decimals, and the record keeps the last test, unit 2 and 0.2.
    EXPECT_EQ(RunTest(), "0.045 %BAC");
    EXPECT_EQ(RunTest(), "0.100 mg/l");
    EXPECT_EQ(RunTest(), "0.200 g/l");
    EXPECT_EQ(station_->record().unit, 2);
    EXPECT_FLOAT_EQ(station_->record().value, 0.2f);
}

}  // namespace
