// The site program and sendmail as the notifier runs them: the event on
// standard input, the exit status as the outcome, a program over its time
// limit killed with its children, sendmail given -t -oi and no shell, and
// the testing programme's events as the messages tell them.
#include "site/notify/deliveries.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "site/notify/notify_event.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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

namespace {

// Each programme event's name, subject and what its JSON may tell, by the
// site's settings.
TEST(ProgrammeEvents, EachOutcomeIsNamedAndTheReadingAndPersonOnlyWhenAllowed) {
    struct Row {
        int kind;
        int outcome;
        const char* name;
        const char* subject;
    };
    const Row rows[] = {
        {2, 1, "case_confirmed", "Case 7 confirmed at gate1"},
        {2, 2, "case_not_confirmed", "Case 7 not confirmed at gate1"},
        {2, 4, "case_late", "Case 7 late at gate1"},
        {3, 3, "case_refused", "Case 7 refused at gate1"},
        {4, 5, "case_cancelled", "Case 7 cancelled at gate1"},
        {5, 0, "device_out_of_service", "Device out of service at gate1"},
    };
    NotifySettings closed;
    NotifySettings open;
    open.includeReading = true;
    open.includeName = true;
    for (const Row& row : rows) {
        CaseEvent event{"gate1", row.kind, 7, 1767592800, row.outcome, "A1", "0.150 %BAC", "USB 1"};
        EXPECT_EQ(CaseEventName(event), row.name);
        EXPECT_EQ(CaseEventSubject(event), row.subject);
        const std::string shut = CaseEventJson(event, "k-1", closed);
        EXPECT_THAT(shut, HasSubstr(std::string("{\"event\":\"") + row.name +
                                    "\",\"station\":\"gate1\",\"time\":\"2026-01-05T06:00:00Z\""));
        EXPECT_THAT(shut, Not(HasSubstr("A1")));
        EXPECT_THAT(shut, Not(HasSubstr("0.150")));
        const std::string told = CaseEventJson(event, "k-1", open);
        EXPECT_EQ(told.find("\"reading\":{\"shown\":\"0.150 %BAC\"}") != std::string::npos,
                  row.kind == 2)
            << told;
        EXPECT_EQ(told.find("\"person\":{\"id\":\"A1\"}") != std::string::npos, row.kind != 5)
            << told;
    }
}

}  // namespace
