// The files the QERVO station reads at start, each replaced by what is not a
// file of the station (a FIFO, a folder, a link to /dev/zero, a file far larger
// than its format): the start-up never waits on it nor reads it without end,
// tells the operator its name, and leaves it as it was.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"
#include "tests/qervo/shell/shell_fixture.h"
#include "tests/support/hostile_files.h"

namespace {

using namespace shell_test;

// The start-up in a child: its result and every message, one a line.
std::string StartInChild(const ProgramFolder& program) {
    std::string report;
    SetMessageResponder([&report](const MessageRequest& request) {
        report += "message: " + request.text + "\n";
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    });
    QervoStation station(program);
    const int result = StationStartup(station);
    return "start " + std::to_string(result) + "\n" + report;
}

class StartFilesTest : public ConfigFileTest {
  protected:
    void SetUp() override {
        ConfigFileTest::SetUp();
        SetClockForTesting([] { return std::time_t{1'772'000'000}; });  // in February 2026
        fs::create_directory(scratch_.path() + "Data");
    }
    void TearDown() override {
        SetClockForTesting({});
        ConfigFileTest::TearDown();
    }
};

TEST_F(StartFilesTest, AnythingButAPlainFileIsToldByNameAndLeftAsItIs) {
    const struct {
        std::string path;
        bool startGoesOn;  // the station runs on its defaults, or ends (the data file)
    } files[] = {
        {ConfigPath(program_), true},
        {YearlyDataPath(program_, 2026), false},
    };
    for (const auto& file : files) {
        for (const HostileCase& hostile : kHostileCases) {
            SCOPED_TRACE(file.path + " as " + hostile.name);
            ASSERT_TRUE(MakeHostileEntry(hostile.kind, file.path));
            const std::string before = DescribeEntry(file.path);

            const ChildRun run = RunInChild([&] { return StartInChild(program_); });

            ASSERT_FALSE(run.hung) << "the start-up waited on the file";
            ASSERT_FALSE(run.crashed) << "the start-up ran out of memory or failed";
            EXPECT_EQ(run.output.rfind(file.startGoesOn ? "start 0\n" : "start -1\n", 0), 0u)
                << run.output;
            EXPECT_NE(run.output.find("message: "), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(file.path), std::string::npos)
                << "the message names the file:\n"
                << run.output;
            EXPECT_EQ(DescribeEntry(file.path), before) << "nothing written over";
            for (const auto& made : files) {
                fs::remove_all(made.path);
            }
        }
    }
}

}  // namespace
