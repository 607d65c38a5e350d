// The test cycle driven by scripted events: operator buttons, analyzer frames
// and checks along the way, against a real record store in a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/serial/serial_port.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "qervo/analyzer/analyzer_link.h"
#include "qervo/measure/measurement_cycle.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_texts.h"
#include "tests/support/scratch_folder.h"

namespace {

// 2026-03-05 14:07:09 UTC (the tests run with TZ=UTC).
constexpr std::time_t kNow = 1772719629;

// One stored record as the script should leave it. The testTime is kNow when a BRE frame came
// before the result, and 1 when the result arrived without one, as in
// ResultRightAfterStartKeepsTimeOne.
struct RecordExpect {
    std::uint8_t mode;
    std::uint8_t verdict;
    float value;
    std::uint8_t unitCode;
    std::int64_t testTime;
    std::uint8_t photoFlag = 0;
};

// Steps: "!start", "!fast", "!stop" are the buttons; "=L<n>" checks the link
// state at that point; anything else is an analyzer frame.
struct CycleCase {
    // Doubles as the suffix of the generated test's name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> steps;
    // Twice the 5,000,000 bytes a start needs, so only cases about disk space have to set it.
    std::uint64_t freeBytes = 10'000'000;
    bool webCam = false;
    // Forced onto the link before the first step. With Idle, a whole script of frames and buttons
    // leaves nothing sent and nothing stored.
    LinkState linkStateAtOpen = LinkState::TestStarted;
    // Compared as a whole and in order; left empty, it demands that nothing was sent.
    std::vector<std::string> sent = {};
    std::vector<std::string> messages = {};  // each must contain its text
    std::vector<RecordExpect> records = {};
    // Has no default, and a case that left it out would silently expect the enum's zero value, so
    // each case names it.
    LinkState linkState;
    const char* resultText;
    // Zero stands for no fill. It cannot be mistaken for a colour made by qRgb, whose alpha is
    // 255.
    QRgb resultFill = 0;
    // Left unset, the completion mark is not checked at all; a case that sets false still demands
    // false.
    std::optional<bool> completion = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CycleCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CycleCase& c, std::ostream* out) {
    *out << c.name;
}

// Also expected for 0.045 with an H, although that value is below the low threshold of 0.07, so
// the fill does not come from comparing the value with the thresholds alone.
const QRgb kRed = qRgb(255, 0, 0);

// WholeValueTest shows the full path: END makes the cycle ready, the button sends the start text,
// TRI disarms the result, BRE arms it again and notes the time, R stores the record, and the last
// END brings back "Ready". TriggerDisarmsTheResult leaves out BRE after TRI, and its result is
// dropped. A result does not disarm the cycle, so a second R frame is stored as well. With the
// camera on, that second result finds its photo already used up and stores nothing.
const CycleCase kCases[] = {
    {.name = "StartBeforeReadyIsIgnored",
     .steps = {"!start", "!fast"},
     .linkState = LinkState::TestStarted,
     .resultText = "Ready"},
    {.name = "OneByteBelowTheFreeSpaceThresholdRefusesTheStart",
     .steps = {"END\r", "!start"},
     .freeBytes = 4'999'999,
     .messages = {"Disk full !!!\r\nBackup data file."},
     .linkState = LinkState::TestStarted,
     .resultText = "Ready"},
    {.name = "AFailedFreeSpaceQueryRefusesTheStart",
     .steps = {"END\r", "!fast"},
     .freeBytes = 0,
     .messages = {"Disk full !!!\r\nBackup data file."},
     .linkState = LinkState::TestStarted,
     .resultText = "Ready"},
    {.name = "ExactlyTheThresholdStarts",
     .steps = {"END\r", "!start", "!start"},
     .freeBytes = 5'000'000,
     .sent = {"$STARTVARNOLT\r\n", "$STARTVARNOLT\r\n"},
     .linkState = LinkState::TestStarted,
     .resultText = "Ready"},
    {.name = "WholeValueTest",
     .steps = {"END\r", "!start", "STA\r", "TRI\r", "BRE\r", "R:0.045 H R\r", "=L2", "END\r"},
     .sent = {"$STARTVARNOLT\r\n"},
     .records = {{1, 0, 0.045f, 0, kNow}},
     .linkState = LinkState::TestStarted,
     .resultText = "Ready"},
    {.name = "ValueResultShowsItsTextAndBackground",
     .steps = {"END\r", "!start", "BRE\r", "R:12.34 L M\r"},
     .sent = {"$STARTVARNOLT\r\n"},
     .records = {{1, 0, 12.34f, 3, kNow}},
     .linkState = LinkState::ResultStored,
     .resultText = "12.34",
     .resultFill = qRgb(255, 128, 0),
     .completion = true},
    {.name = "FastStartPass",
     .steps = {"END\r", "!fast", "BRE\r", "R:PASS\r"},
     .sent = {"$FASTVARNOLT\r\n"},
     .records = {{0, 0, 0.0f, 0, kNow}},
     .linkState = LinkState::ResultStored,
     .resultText = "PASS"},
    {.name = "VerdictsKeepTheLastValueAndUnit",
     .steps = {"END\r", "!start", "BRE\r", "R:0.500 Z G\r", "END\r", "!fast", "BRE\r", "R:FAIL\r"},
     .sent = {"$STARTVARNOLT\r\n", "$FASTVARNOLT\r\n"},
     .records = {{1, 0, 0.5f, 1, kNow}, {0, 1, 0.5f, 1, kNow}},
     .linkState = LinkState::ResultStored,
     .resultText = "FAIL",
     .resultFill = kRed},
    {.name = "UnknownUnitKeepsThePreviousCode",
     .steps = {"END\r", "!start", "BRE\r", "R:12.34 L M\r", "R:0.045 H X\r"},
     .sent = {"$STARTVARNOLT\r\n"},
     .records = {{1, 0, 12.34f, 3, kNow}, {1, 0, 0.045f, 3, kNow}},
     .linkState = LinkState::ResultStored,
     .resultText = "0.045",
     .resultFill = kRed},
    {.name = "TriggerDisarmsTheResult",
     .steps = {"END\r", "!start", "TRI\r", "R:0.045 H R\r"},
     .sent = {"$STARTVARNOLT\r\n"},
     .linkState = LinkState::TestStarted,
     .resultText = "TRIGGER",
     .completion = true},
    {.name = "ResultRightAfterStartKeepsTimeOne",
     .steps = {"END\r", "!start", "R:0.045 H R\r"},
     .sent = {"$STARTVARNOLT\r\n"},
     .records = {{1, 0, 0.045f, 0, 1}},
     .linkState = LinkState::ResultStored,
     .resultText = "0.045",
     .resultFill = kRed},
    {.name = "StopArmsWithoutReady",
     .steps = {"!stop", "R:PASS\r"},
     .freeBytes = 0,
     .sent = {"$STOPVARNOLT\r\n"},
     .records = {{0, 0, 0.0f, 0, 1}},
     .linkState = LinkState::ResultStored,
     .resultText = "PASS"},
    {.name = "TwoResultsAfterOneAnalysisAreBothStored",
     .steps = {"END\r", "!start", "BRE\r", "R:0.045 H R\r", "R:0.046 H R\r"},
     .sent = {"$STARTVARNOLT\r\n"},
     .records = {{1, 0, 0.045f, 0, kNow}, {1, 0, 0.046f, 0, kNow}},
     .linkState = LinkState::ResultStored,
     .resultText = "0.046",
     .resultFill = kRed},
    {.name = "ResultWhileUnlinkedIsIgnored",
     .steps = {"END\r", "!start", "BRE\r", "R:0.045 H R\r"},
     .linkStateAtOpen = LinkState::Idle,
     .linkState = LinkState::Idle,
     .resultText = "Ready",
     .completion = false},
    {.name = "CameraOnStoresThePhoto",
     .steps = {"END\r", "!start", "BRE\r", "R:0.045 H R\r"},
     .webCam = true,
     .sent = {"$STARTVARNOLT\r\n"},
     .records = {{1, 0, 0.045f, 0, kNow, 1}},
     .linkState = LinkState::ResultStored,
     .resultText = "0.045",
     .resultFill = kRed},
    {.name = "CameraOnWithoutPhotoStoresNothing",
     .steps = {"END\r", "!start", "R:0.045 H R\r"},
     .webCam = true,
     .sent = {"$STARTVARNOLT\r\n"},
     .messages = {"Photo/A1/temp_photo.jpg was not found."},
     .linkState = LinkState::TestStarted,
     .resultText = "Ready",
     .completion = true},
    {.name = "CameraOnSecondResultFindsNoPhoto",
     .steps = {"END\r", "!start", "BRE\r", "R:0.045 H R\r", "R:0.046 H R\r"},
     .webCam = true,
     .sent = {"$STARTVARNOLT\r\n"},
     .messages = {"Photo/A1/temp_photo.jpg was not found."},
     .records = {{1, 0, 0.045f, 0, kNow, 1}},
     .linkState = LinkState::ResultStored,
     .resultText = "0.045",
     .resultFill = kRed},
};

// A file that cannot be opened reads as an empty string, which the size checks of the callers then
// report.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds what a cycle works on: folder, settings, store and link. Each test builds its own cycle on
// them, so it can first choose the settings and the CycleIo it needs.
class MeasurementCycleTest : public testing::TestWithParam<CycleCase> {
  protected:
    void SetUp() override {
        // The clock is fixed before the store is loaded, so the 2026 file is the current year's
        // file from the start.
        SetClockForTesting([] { return kNow; });
        ::mkdir((folder_.path() + "Data").c_str(), 0777);
        ::mkdir((folder_.path() + "Resources").c_str(), 0777);
        QImage placeholder(64, 48, QImage::Format_RGB32);
        placeholder.fill(qRgb(120, 80, 40));
        placeholder.save(QString::fromStdString(folder_.path() + "Resources/no_image.bmp"));
        // A fatal failure here makes GoogleTest skip the test body, so no script runs against a
        // store that did not load.
        ASSERT_TRUE(ReportLoadResult(store_.Load(YearlyDataPath(programFolder_, 2026))));
        settings_ = StationConfig{};
        settings_.resultKind = 1;
        settings_.lowThreshold = 0.07f;
        settings_.highThreshold = 0.15f;
    }
    // The clock is set for the whole process, so the fixed time must not outlast the test.
    void TearDown() override { SetClockForTesting({}); }

    // An open port that takes every write, on a volume with room.
    static CycleIo QuietIo() {
        CycleIo io;
        io.portOpen = [] { return true; };
        io.send = [](const char*) {};
        io.freeDiskSpace = [] { return std::uint64_t{10'000'000}; };
        return io;
    }

    // The order of these members matters: the program folder is built from the scratch folder, the
    // store from the program folder and the link from the settings. Destruction runs the other
    // way, so the scratch folder outlives the store.
    ScratchFolder folder_;
    ProgramFolder programFolder_{folder_.path()};
    StationConfig settings_{};
    RecordFile store_{programFolder_};
    AnalyzerLink link_{settings_};
};

TEST_P(MeasurementCycleTest, FollowsTheScript) {
    const CycleCase& c = GetParam();
    settings_.webCam = c.webCam ? 1 : 0;
    // Catches message boxes so that the test can prove the cycle opened none; the texts the
    // operator would see are collected in `told` instead.
    MessageRecorder messages;
    std::vector<std::string> sent;
    CycleIo io;
    io.portOpen = [] { return true; };
    // The lambdas hold references to `sent` and to the case, both of which outlive the cycle.
    io.send = [&](const char* text) { sent.emplace_back(text); };
    io.freeDiskSpace = [&] { return c.freeBytes; };
    MeasurementCycle cycle(programFolder_, settings_, store_, link_, io);
    SubjectEntry subject{"A1", "Alice"};
    cycle.SelectSubject(subject);
    link_.SetStateForTesting(c.linkStateAtOpen);

    // What the owner tells the operator of the outcomes; the cycle itself shows nothing.
    std::vector<std::string> told;
    // Only a full disk is told. A start ignored because the cycle is not ready leaves no text, and
    // shows only as a missing entry in `sent`.
    const auto start = [&](StartCommand command) {
        if (cycle.Start(command) == StartOutcome::DiskFull) {
            told.emplace_back(kDiskFullText);
        }
    };
    for (const std::string& step : c.steps) {
        if (step == "!start") {
            start(StartCommand::Start);
        } else if (step == "!fast") {
            start(StartCommand::FastStart);
        } else if (step == "!stop") {
            // Stop has no free-space check: StopArmsWithoutReady sends its text with zero bytes
            // free, and the result after it is stored.
            cycle.Stop();
        } else if (step.starts_with("=L")) {
            // For "=L2" the part after the two-character prefix is "2", compared with the numeric
            // value of the link state. This looks at the state in mid-script, before a later frame
            // changes it.
            EXPECT_EQ(static_cast<int>(link_.state()), std::stoi(step.substr(2))) << "at " << step;
        } else {
            const CycleOutcome outcome = cycle.OnFrame(step.c_str());
            if (!outcome.photoError.empty()) {
                told.push_back(outcome.photoError);
            }
            if (outcome.stored) {
                // An outcome that carries a stored result must also have reached the disk here;
                // the case of a failed write has its own test below.
                EXPECT_TRUE(outcome.stored->stored.ok()) << outcome.stored->stored.cause;
                EXPECT_EQ(outcome.stored->index, outcome.appendedRecord);
            }
        }
    }

    EXPECT_EQ(sent, c.sent);
    // The streamed front() is evaluated only when the expectation fails, so it is never called on
    // an empty list.
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
    // Fatal, because the loop below indexes `told` by the expected messages. Each text need only
    // contain its expected part, but their number must match exactly.
    ASSERT_EQ(told.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        EXPECT_NE(told[i].find(c.messages[i]), std::string::npos) << told[i];
    }
    EXPECT_EQ(link_.state(), c.linkState);
    EXPECT_EQ(cycle.display().resultText, c.resultText);
    EXPECT_EQ(cycle.display().resultFill, c.resultFill);
    if (c.completion) {
        EXPECT_EQ(cycle.display().marks.completion, *c.completion);
    }

    // Fatal as well, so the loop cannot read past the stored records.
    ASSERT_EQ(store_.count(), static_cast<int>(c.records.size()));
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        const TestRecord& r = store_.records()[i];
        const RecordExpect& e = c.records[i];
        // Adds the record's index to each failure in this round, since the expectations alone do
        // not tell which record was wrong.
        SCOPED_TRACE(i);
        EXPECT_STREQ(r.id, "A1");
        EXPECT_STREQ(r.name, "Alice");
        EXPECT_EQ(r.mode, e.mode);
        EXPECT_EQ(r.verdict, e.verdict);
        EXPECT_FLOAT_EQ(r.value, e.value);
        EXPECT_EQ(r.unitCode, e.unitCode);
        EXPECT_EQ(r.testTime, e.testTime);
        EXPECT_EQ(r.photoFlag, e.photoFlag);
        // The thresholds in force are written into the record itself, so they must equal the ones
        // from SetUp.
        EXPECT_FLOAT_EQ(r.lowThreshold, 0.07f);
        EXPECT_FLOAT_EQ(r.highThreshold, 0.15f);
        // The photo's name is derived from the subject ID and the stored test time, so a record
        // whose time differed from the one used for the photo would fail to find its file.
        if (e.photoFlag != 0) {
            struct stat info {};
            EXPECT_EQ(
                ::stat((folder_.path() + "Photo/A1/" + PhotoName("A1", e.testTime)).c_str(), &info),
                0);
        }
    }
    // The data file holds exactly the stored records.
    const std::string file = ReadFile(store_.path());
    // Each record takes 64 bytes after the header: two records make the header plus 128. A script
    // that stores nothing must still leave a file with the header alone. The check is fatal so
    // that memcmp stays inside the bytes read.
    ASSERT_EQ(file.size(), kDataFileHeaderSize + 64 * c.records.size());
    // Compares the records in memory with the file byte for byte, so the record's layout is also
    // the file's format. A changed field order or size would break both.
    EXPECT_EQ(std::memcmp(file.data() + kDataFileHeaderSize, store_.records().data(),
                          64 * c.records.size()),
              0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, MeasurementCycleTest, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The first result of a new year still goes into the open (last year's) file;
// the owner is told afterwards so that the next file can be started.
TEST_F(MeasurementCycleTest, NewYearResultGoesIntoTheOpenFileFirst) {
    // Replaces the clock only after SetUp has loaded the 2026 file, which puts the store in the
    // position of a station left running over New Year.
    SetClockForTesting([] { return std::time_t{1798761600}; });  // 2027-01-01 00:00:00 UTC
    int yearEnds = 0;
    // Starts at -1 so that a signal that never came differs from one sent before the record was
    // added, which would give 0.
    std::int32_t countWhenTold = -1;
    QObject::connect(&store_, &RecordFile::yearEnded, [&] {
        ++yearEnds;
        countWhenTold = store_.count();
    });
    MeasurementCycle cycle(programFolder_, settings_, store_, link_, QuietIo());
    link_.SetStateForTesting(LinkState::TestStarted);
    cycle.OnFrame("END\r");
    cycle.Start(StartCommand::Start);
    cycle.OnFrame("BRE\r");
    cycle.OnFrame("R:0.045 H R\r");

    EXPECT_EQ(yearEnds, 1);
    // The count read inside the signal is already 1, so the record was appended before the owner
    // was told.
    EXPECT_EQ(countWhenTold, 1);
    // The store does not switch files by itself; starting the next one is left to whoever receives
    // the signal.
    EXPECT_EQ(store_.path(), YearlyDataPath(programFolder_, 2026));
    EXPECT_EQ(ReadFile(YearlyDataPath(programFolder_, 2026)).size(), kDataFileHeaderSize + 64u);
}

// A result whose record cannot be written: the result is shown and its record
// kept in memory, the outcome says why; the next result is handled as usual and
// both are written once the file can be written again.
TEST_F(MeasurementCycleTest, AResultThatCannotBeWrittenIsShownAndKept) {
    MessageRecorder messages;
    MeasurementCycle cycle(programFolder_, settings_, store_, link_, QuietIo());
    link_.SetStateForTesting(LinkState::TestStarted);
    // A folder in the data file's place: it cannot be opened for writing.
    const std::string path = store_.path();
    // A folder blocks the write even when the tests run as root, for whom a read-only file would
    // still open.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);

    cycle.OnFrame("END\r");
    cycle.Start(StartCommand::Start);
    cycle.OnFrame("BRE\r");
    const CycleOutcome first = cycle.OnFrame("R:0.045 H R\r");
    ASSERT_TRUE(first.stored);
    EXPECT_EQ(first.stored->stored.error, RecordFileError::OpenFailed);
    EXPECT_EQ(first.stored->stored.path, path);
    // The record has its index in memory even though the write failed, so the caller can still
    // refer to it.
    EXPECT_EQ(first.appendedRecord, 0);
    EXPECT_EQ(cycle.display().resultText, "0.045");
    EXPECT_TRUE(cycle.display().marks.completion);
    EXPECT_EQ(link_.state(), LinkState::ResultStored);

    // No new END, start or BRE is needed, because the failed write has not disarmed the cycle.
    const CycleOutcome second = cycle.OnFrame("R:0.046 H R\r");
    ASSERT_TRUE(second.stored);
    EXPECT_FALSE(second.stored->stored.ok());
    EXPECT_EQ(second.appendedRecord, 1);
    EXPECT_EQ(cycle.display().resultText, "0.046");
    // Both records wait in order, the second not having pushed out the first.
    EXPECT_EQ(store_.pendingCount(), 2);
    EXPECT_TRUE(messages.texts().empty());

    // Frees the path for a real file. The original was deleted, so the flush has to create it
    // anew, header included, before it adds the two records.
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    EXPECT_TRUE(store_.FlushPending().ok());
    EXPECT_EQ(ReadFile(path).size(), kDataFileHeaderSize + 2 * 64u);
}

}  // namespace
