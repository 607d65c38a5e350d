/*
 * Checks the start-up in two ways: in-process on a station in the fixture's scratch folder, and as
 * a separate program copied to a folder of the test's choosing. The in-process tests run under a
 * clock pinned to February 2026, so their data file has a fixed name. The probe has a process and
 * clock of its own, so those tests name the file by the real year. RunProbe hands back the probe's
 * exit status and printed text, which PlaceProbe's callers compare with the files left on disk.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "common/controls/start_sequence.h"
#include "platform/clock.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"
#include "tests/qervo/open_message_box.h"
#include "tests/qervo/shell/shell_fixture.h"
#include "tests/support/qt_app.h"

namespace {

using namespace shell_test;

struct ProbeRun {
    int status = -1;  // exit status; -1 when a signal ended it
    std::string output;
};

// Runs a copy of the start-up probe placed at `executable`, as the station would run.
ProbeRun RunProbe(const std::string& executable) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        // The probe's standard output becomes the pipe; both original descriptors can then go, as
        // the duplicate stays open across execl.
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit skips the exit handlers and buffers copied from the test
        // process, and 127 differs from both statuses the tests expect, 0 and 255.
        _exit(127);
    }
    // The parent must give up its write end, or read would never report the end of the output and
    // the loop below would hang.
    close(channel[1]);
    ProbeRun run;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    // Waiting comes after the reading: a child blocked on a full pipe could not end if the parent
    // waited for it first.
    waitpid(child, &status, 0);
    // An exit status keeps the low eight bits, so a station ending with -1 shows up here as 255.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// `folder` must end with a slash, since the name is simply appended. An existing file of that name
// makes copy_file throw.
std::string PlaceProbe(const std::string& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::copy_file(STARTUP_PROBE, folder + name);
    return folder + name;
}

// The year by the real clock, for the tests whose station runs in the probe; tm_year counts from
// 1900, so 126 gives 2026.
int ThisYear() {
    return LocalTime(std::time(nullptr)).tm_year + 1900;
}

class StartupTest : public ConfigFileTest {
  protected:
    void SetUp() override {
        ConfigFileTest::SetUp();
        SetClockForTesting([] { return std::time_t{1'772'000'000}; });  // in February 2026
    }
    void TearDown() override {
        SetClockForTesting({});
        ConfigFileTest::TearDown();
    }

    QervoStation station_{program_};
};

TEST_F(StartupTest, FirstStartInAnEmptyFolder) {
    ASSERT_EQ(StationStartup(station_), 0);
    EXPECT_EQ(FileBytes(ConfigPath(program_)), NewConfigImage(MachineBridgePort()));
    const std::string data = scratch_.path() + "Data/QERVO_2026.DAT";
    EXPECT_EQ(FileBytes(data).size(), 8u);
    EXPECT_EQ(station_.records().path(), data);
    EXPECT_EQ(station_.records().capacity(), 300);
    EXPECT_TRUE(messages_.texts().empty());

    // The next start loads what the first one made.
    station_.settings() = StationConfig{};
    // The settings were blanked just before, so what is checked next has to come from the file.
    // One subject and an unchanged image show that a second start adds nothing.
    ASSERT_EQ(StationStartup(station_), 0);
    EXPECT_EQ(station_.settings().baudIndex, 2);
    EXPECT_EQ(station_.subjects().entries().size(), 1u);
    EXPECT_EQ(FileBytes(ConfigPath(program_)), NewConfigImage(MachineBridgePort()));
}

TEST_F(StartupTest, AFolderInPlaceOfTheConfigurationRunsWithTheDefaults) {
    fs::create_directory(ConfigPath(program_));
    // A value other than the default, so that the 2 found afterwards proves the start-up put the
    // defaults in.
    station_.settings().baudIndex = 5;
    ASSERT_EQ(StationStartup(station_), 0);
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_NE(messages_.texts()[0].find(ConfigPath(program_)), std::string::npos);
    EXPECT_EQ(station_.settings().baudIndex, 2);
    EXPECT_EQ(station_.subjects().entries().size(), 1u);
    EXPECT_TRUE(fs::is_directory(ConfigPath(program_)));
    EXPECT_EQ(FileBytes(scratch_.path() + "Data/QERVO_2026.DAT").size(), 8u);
}

// Before the main window: the start's messages open one after the other, each
// without waiting (timers run while it is up), and what follows them runs
// once the last is answered.
TEST_F(StartupTest, TheStartsMessagesOpenInTurnAndWhatFollowsRunsAfterTheLast) {
    TestApp();
    fs::create_directory(ConfigPath(program_));
    // A second obstacle, in place of the data file, gives the report its second message and the
    // failing code.
    fs::create_directories(scratch_.path() + "Data/QERVO_2026.DAT");
    const StartupReport report = PrepareStation(station_);
    EXPECT_EQ(report.code, -1) << "this year's data file cannot be loaded";
    ASSERT_EQ(report.messages.size(), 2u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with the path.
    EXPECT_EQ(report.messages[0].text.rfind(ConfigPath(program_), 0), 0u);
    EXPECT_NE(report.messages[1].text.find("QERVO_2026.DAT"), std::string::npos);

    SetMessageResponder({});  // the real boxes
    bool told = false;
    ASSERT_TRUE(ReturnsWhileItsBoxIsUp(
        [&] { TellInTurn(nullptr, report.messages, [&] { told = true; }); }));
    for (const MessageRequest& message : report.messages) {
        QMessageBox* box = WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromLocal8Bit(message.text.c_str()));
        EXPECT_TRUE(TimerFiresWhileUp(box));
        // Checked before each answer, the last included: the follow-up may not run while a box is
        // still open.
        EXPECT_FALSE(told);
        Answer(box, QMessageBox::Ok);
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(VisibleMessageBoxes().empty());
}

TEST_F(StartupTest, BrokenDataFileEndsTheStationWithStatus255) {
    const std::string folder = scratch_.path() + "station/";
    const std::string probe = PlaceProbe(folder, "qervo");
    fs::create_directory(folder + "Data");
    const std::string data = folder + "Data/QERVO_" + std::to_string(ThisYear()) + ".DAT";
    // The length is passed because the bytes include nulls; without it the string would stop after
    // the first byte.
    const std::string broken("\x02\0\0\0\x01\x02\x03\x04", 8);
    WriteBytes(data, broken);

    const ProbeRun run = RunProbe(probe);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.output.find("message: " + data + " is broken data file\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(FileBytes(data), broken);
}

TEST_F(StartupTest, ProgramFolderReachedThroughA255CharacterPath) {
    std::string folder = scratch_.path() + "station folder/";
    // Fills the path up to exactly 255 characters: with 40 so far, 214 letters and the closing
    // slash are added. The path so far must be shorter than 254, or the unsigned subtraction would
    // wrap.
    folder += std::string(254 - folder.size(), 'q') + "/";
    ASSERT_EQ(folder.size(), 255u);
    const std::string probe = PlaceProbe(folder, "any name.exe");

    const ProbeRun run = RunProbe(probe);
    EXPECT_EQ(run.status, 0) << run.output;
    // Comparing the whole output also proves that the start told no message.
    EXPECT_EQ(run.output, "folder: " + folder + "\n");
    EXPECT_EQ(FileBytes(folder + "QERVO.CFG").size(), 74u);
    EXPECT_EQ(FileBytes(folder + "Data/QERVO_" + std::to_string(ThisYear()) + ".DAT").size(), 8u);
}

}  // namespace
