// The site program and sendmail as the notifier runs them: the event on
// standard input, the exit status as the outcome, a program over its time
// limit killed with its children, and sendmail given -t -oi and no shell.
#include "site/notify/deliveries.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteScript(const std::string& path, const std::string& text) {
    std::ofstream(path) << "#!/bin/bash\n" << text;
    ::chmod(path.c_str(), 0700);
}

TEST(Deliveries, TheSiteProgramsExitIsTheOutcomeAndItsTimeIsBounded) {
    ScratchFolder folder;
    const std::string program = folder.path() + "relay";
    const std::string seen = folder.path() + "seen";
    const struct {
        std::string script;
        bool ok;
        const char* detail;
    } cases[] = {
        {"cat > " + seen + "\nexit 0\n", true, "exit 0"},
        {"exit 3\n", false, "exit 3"},
        // A child of its own still running when the program's time is up.
        {"sleep 30 &\necho $! > " + seen + "\nexec sleep 30\n", false, "killed after 1 s"},
    };
    for (const auto& each : cases) {
        WriteScript(program, each.script);
        const DeliveryOutcome run = RunProgram(program, "{\"event\":\"positive\"}", 1);
        EXPECT_EQ(run.ok, each.ok) << each.script;
        EXPECT_EQ(run.detail, each.detail) << each.script;
    }
    // The kill reaches the whole group at once; a busy machine may take a
    // moment to end the child, so its end is awaited, not assumed.
    const pid_t orphan = std::stoi(ReadAll(seen));
    const auto gone = [orphan] {
        return ::kill(orphan, 0) != 0 ||
               ReadAll("/proc/" + std::to_string(orphan) + "/stat").find(" Z ") !=
                   std::string::npos;
    };
    for (int step = 0; step < 100 && !gone(); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone()) << "the program's child outlived its time";
    EXPECT_THAT(RunProgram(folder.path() + "missing", "{}", 1).detail, HasSubstr("cannot run"));
}

TEST(Deliveries, SendmailGetsTheMessageWithDashTDashOiAndNoShell) {
    ScratchFolder folder;
    const std::string sendmail = folder.path() + "sendmail";
    WriteScript(sendmail,
                "echo \"$@\" > " + folder.path() + "args\ncat > " + folder.path() + "message\n");
    const std::string message = MailMessage(
        "notify@site", "safety@site", "Positive test at gate\r\nBcc: someone@else", "k-1", "{}");
    EXPECT_THAT(message, HasSubstr("Subject: Positive test at gate  Bcc: someone@else\r\n"));
    EXPECT_TRUE(SendMail(sendmail, message, 5).ok);
    EXPECT_EQ(ReadAll(folder.path() + "args"), "-t -oi\n");
    EXPECT_EQ(ReadAll(folder.path() + "message"), message);
}

}  // namespace
