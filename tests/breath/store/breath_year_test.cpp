// Stored tests over a pseudo-terminal, the test playing the analyzer line by
// line with a clock it sets: the turn of the year opens the new year's file, a
// test without a breath sample keeps no time of its own, and a second result
// line in one test stores nothing more.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>

#include "breath/station/breath_station.h"
#include "breath/store/breath_test_file.h"
#include "platform/clock.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kYearTestPort = 5;                     // port index 4
constexpr std::time_t kLastMinute = 1798761540;      // 2026-12-31 23:59:00 UTC
constexpr std::time_t kNewYear = kLastMinute + 120;  // 2027-01-01 00:01:00 UTC

class StoredTestsOnPty : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        SetClock(kLastMinute);
        analyzer_.LinkAsPort(ports_.path(), kYearTestPort);
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        BreathSubjectEntry entry{};
        SetEntryText(entry.id, sizeof entry.id, "ID1");
        SetEntryText(entry.name, sizeof entry.name, "NAME1");
        station_->config().subjects = {entry};
        ASSERT_TRUE(LoadStationTests(*station_).empty());
        ASSERT_TRUE(station_->link().Open(kYearTestPort - 1, 4).opened);
        QObject::connect(&station_->link(), &BreathLink::frameReceived, &station_->link(),
                         [this] { ++frames_; });
    }
    void TearDown() override {
        station_->link().Close();
        SetClockForTesting(nullptr);
    }
    void SetClock(std::time_t now) {
        SetClockForTesting([now] { return now; });
    }
    void Line(const std::string& text) {
        const int before = frames_;
        ASSERT_TRUE(analyzer_.Write("$" + text + "\r\n"));
        ASSERT_TRUE(PumpUntil(250, 20, [&] { return frames_ > before; })) << text;
    }
    // One test from Measure to "END", with the lines given between the unit
    // line and "END".
    void RunTest(std::initializer_list<const char*> lines) {
        ASSERT_EQ(station_->Measure("ID1", "NAME1"), MeasureOutcome::RecallSent);
        Line("U/M");
        for (const char* line : lines) {
            Line(line);
        }
        Line("END");
    }
    std::vector<BreathTestRecord> OnDisk(int year) {
        BreathTestArray tests;
        EXPECT_TRUE(ReadBreathFile(station_->testsPath(year), tests).ok());
        return {tests.begin(), tests.end()};
    }

    ScratchFolder base_;
    ScratchFolder ports_;
    PseudoTerminal analyzer_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<BreathStation> station_;
    int frames_ = 0;
};

TEST_F(StoredTestsOnPty, EachTestOnceInItsYearsFileAndNoSampleKeepsNoTime) {
    QSignalSpy stored(station_.get(), &BreathStation::testStored);
    RunTest({"STA", "BRE", "RES    0.1"});
    // Two result lines in one test: the test is stored once, with the first.
    RunTest({"STA", "BRE", "RES    0.3", "RES    0.01"});
    EXPECT_EQ(stored.count(), 2);

    SetClock(kNewYear);
    // No breath-sample line: the record's time is the last test's, the stored one has none.
    RunTest({"STA", "RES    0.25"});
    EXPECT_EQ(stored.count(), 3);
    EXPECT_EQ(station_->tests().path(), station_->testsPath(2027));
    EXPECT_EQ(station_->record().time, kLastMinute);

    const std::vector<BreathTestRecord> old = OnDisk(2026);
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[0].testTime, kLastMinute);
    EXPECT_EQ(old[0].level, 1);
    EXPECT_EQ(old[1].level, 2);
    EXPECT_FLOAT_EQ(old[1].value, 0.3f);
    const std::vector<BreathTestRecord> fresh = OnDisk(2027);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].testTime, kNoBreathSampleTime);
    EXPECT_EQ(fresh[0].level, 2);
    EXPECT_STREQ(fresh[0].id, "ID1");
}

}  // namespace
