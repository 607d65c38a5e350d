// The notifier program end to end: a stored positive reaches the webhook
// catcher with a valid signature and the SMTP catcher through sendmail,
// negatives send nothing, a failed webhook is tried again with the same key,
// a notifier killed after writing its outbox delivers once after its restart,
// the testing programme's case outcomes and devices out of service reach the
// same destinations once each, and the log is kept as written.
#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "site/central/central_schema.h"
#include "site/notify/notify_settings.h"
#include "tests/site/central/central_database.h"
#include "tests/site/notify/notify_catchers.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Tests add whole hours to it: kJan5 + 8 * 3600 is 08:00:00Z in the messages.
constexpr long long kJan5 = 1767571200;  // 2026-01-05 00:00:00 UTC
const std::string kSecret = "s3cret-of-the-site";

// Recomputes the signature apart from the program, with the secret that WriteSettings gives it.
// The result is 64 lowercase hex digits, two for each of the 32 digest bytes.
std::string Hmac(const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // Two digits and the terminating NUL; %02x keeps the leading zero, so byte 10 becomes
        // "0a".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// A file that doesn't exist yet reads as an empty string, which lets a test poll for a file
// another process will write.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Gives each test its own folder and catchers beside the base class's database. A notifier held in
// a test's local variable ends before these members do, so the catchers are still listening while
// it shuts down.
class NotifyTest : public CentralDatabaseTest {
  protected:
    void SetUp() override {
        CentralDatabaseTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it is checked
        // here before the database is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SetStoreClock("2026-01-20 00:00:00");
        ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
        // The two logins differ in their group role: the notifier connects as "notifier", and
        // "reader" stands for someone who may only view.
        Admin("CREATE ROLE notifier LOGIN IN ROLE qervo_notify");
        Admin("CREATE ROLE reader LOGIN IN ROLE qervo_viewer");
        // The script has the port written into it, which works because smtp_ was constructed, and
        // so bound, before SetUp.
        WriteFile(folder_.path() + "sendmail", SendmailScript(smtp_.port()), 0700);
    }

    // The settings file: the catchers as destinations, and `extra` lines.
    void WriteSettings(const std::string& extra = {}) {
        // Mode 0600 is needed because the file holds the webhook secret, and a settings file with
        // a secret that others can read is refused. The one-second first retry keeps repeated
        // attempts within WaitUntil's ten seconds.
        WriteFile(folder_.path() + "notify.conf",
                  "connection = " + server_->Connection("notifier") +
                      "\nwebhook = " + hooks_.url() + "\nwebhook_secret = " + kSecret +
                      "\nmail_to = safety@example.org\nsendmail = " + folder_.path() +
                      "sendmail\nretry_first_seconds = 1\n" + extra,
                  0600);
    }
    // The program gets the path of notify.conf, so the file must be written before this call.
    std::unique_ptr<RunningNotifier> Start() {
        return std::make_unique<RunningNotifier>(NOTIFY_PROGRAM, folder_.path() + "notify.conf");
    }

    // Stores one test with fixed thresholds, 0.07 low and 0.15 high. With mode 1 the value is held
    // against them; with mode 0 the verdict counts, 0 being PASS and 1 FAIL.
    void Store(const std::string& id, long long time, int mode, int verdict, float value) {
        const PgResult stored = admin_->Run(
            "SELECT qervo.store_test('gate1', $1, $2, 'Ann Example', $3::smallint,"
            " $4::smallint, 3::smallint, 0.07, 0.15, $5::real, false, NULL)",
            {PgParam::Text(std::to_string(time)), PgParam::Text(id),
             PgParam::Text(std::to_string(mode)), PgParam::Text(std::to_string(verdict)),
             PgParam::Text(std::to_string(value))});
        // A fatal failure here leaves only Store; the calling test goes on and fails at its next
        // wait.
        ASSERT_TRUE(stored.ok) << stored.error;
    }

    // Whether the outbox holds `messages` messages, all delivered.
    bool AllDelivered(int messages) {
        // Both counts come from one statement and must both match. For 2 messages, 1 delivered of
        // 2 is not yet done, and 3 of 3 is also false, so a surplus message can't pass unseen.
        const PgResult left = admin_->Run(
            "SELECT count(*) FILTER (WHERE delivered_at IS NOT NULL), count(*)"
            " FROM qervo.notify_outbox");
        const std::string count = std::to_string(messages);
        return left.ok && left.Text(0, 0) == count && left.Text(0, 1) == count;
    }

    ScratchFolder folder_;
    HookCatcher hooks_;
    SmtpCatcher smtp_;
};

TEST_F(NotifyTest, APositiveReachesTheWebhookSignedAndTheMailWithOneKeyEach) {
    // No level and no include lines, so this test shows the defaults.
    WriteSettings();
    const auto notifier = Start();
    // 0.20 is over both thresholds, so this is a positive at either level.
    Store("A1", kJan5 + 8 * 3600, 1, 0, 0.20f);
    ASSERT_TRUE(WaitUntil([&] { return hooks_.hooks().size() == 1 && smtp_.mails().size() == 1; }));

    const CaughtHook hook = hooks_.hooks()[0];
    // The signed text is the timestamp header, a dot and the raw body, so a change to either one
    // breaks the signature.
    EXPECT_EQ(hook.signature, "sha256=" + Hmac(hook.timestamp + "." + hook.body));
    // One added space must give another signature, which shows the comparison above can fail.
    EXPECT_NE(hook.signature, "sha256=" + Hmac(hook.timestamp + "." + hook.body + " "));
    // The header tells when the message was sent, by the real clock, while the body's time is that
    // of the stored test.
    EXPECT_NEAR(std::stoll(hook.timestamp), std::time(nullptr), 60);
    // The whole body is compared, so an extra field would fail here; "case" is null because the
    // test belongs to no case.
    EXPECT_EQ(hook.body,
              "{\"event\":\"positive\",\"station\":\"gate1\",\"time\":"
              "\"2026-01-05T08:00:00Z\",\"case\":null,\"key\":\"" +
                  hook.key + "\"}");
    ASSERT_EQ(hook.key.size(), 36u);

    const std::string mail = smtp_.mails()[0];
    EXPECT_THAT(mail, HasSubstr("To: safety@example.org"));
    EXPECT_THAT(mail, HasSubstr("Subject: Positive test at gate1"));
    EXPECT_THAT(mail, HasSubstr("\"station\":\"gate1\",\"time\":\"2026-01-05T08:00:00Z\""));
    EXPECT_THAT(mail, Not(HasSubstr(hook.key)));  // a key of its own
    EXPECT_THAT(mail, HasSubstr("X-Qervo-Idempotency-Key: "));
    // Neither channel may tell the name, the id or the reading unless the settings allow it.
    for (const std::string& sent : {hook.body, mail}) {
        EXPECT_THAT(sent, Not(HasSubstr("Ann")));
        EXPECT_THAT(sent, Not(HasSubstr("A1")));
        EXPECT_THAT(sent, Not(HasSubstr("0.2")));
    }

    // Each message queued, then delivered, in the log a viewer reads.
    ASSERT_TRUE(WaitUntil([&] { return AllDelivered(2); }));
    // Reads with the viewer role, not as admin, so the test also covers that role's right to read
    // the log.
    PgSession reader(server_->Connection("reader"));
    // Sorting by channel puts mail before webhook however the deliveries interleaved; the id then
    // keeps each channel's own order.
    const PgResult logged =
        reader.Run("SELECT channel, what, attempt FROM qervo.notify_log ORDER BY channel, id");
    ASSERT_TRUE(logged.ok) << logged.error;
    std::vector<std::string> lines;
    for (std::size_t row = 0; row < logged.rows.size(); ++row) {
        lines.push_back(logged.Text(row, 0) + " " + logged.Text(row, 1) + " " +
                        logged.Text(row, 2));
    }
    // Queueing is logged as attempt 0 and the first try as attempt 1.
    EXPECT_THAT(lines, ::testing::ElementsAre("mail queued 0", "mail delivered 1",
                                              "webhook queued 0", "webhook delivered 1"));
}

TEST_F(NotifyTest, TestsUnderTheSiteLevelSendNothing) {
    // At this level a value must be over 0.15, or the verdict FAIL, to be sent.
    WriteSettings("level = high\n");
    const auto notifier = Start();
    Store("N1", kJan5 + 1 * 3600, 1, 0, 0.05f);  // under both thresholds
    Store("N2", kJan5 + 2 * 3600, 1, 0, 0.10f);  // over the low one only
    Store("N3", kJan5 + 3 * 3600, 0, 0, 0.00f);  // PASS
    Store("N4", kJan5 + 4 * 3600, 1, 0, 0.15f);  // at the high one, not over
    Store("P1", kJan5 + 5 * 3600, 0, 1, 0.00f);  // FAIL: the one sent
    // One positive makes two messages, webhook and mail. P1 is stored last, so the four before it
    // have had their chance to be sent by then.
    ASSERT_TRUE(WaitUntil([&] { return AllDelivered(2); }));
    // 05:00 is P1's hour; a message for N1 to N4 would carry 01:00 to 04:00.
    EXPECT_THAT(hooks_.hooks()[0].body, HasSubstr("\"time\":\"2026-01-05T05:00:00Z\""));
    EXPECT_EQ(hooks_.hooks().size(), 1u);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.notify_outbox").Text(0, 0), "2");
    // Tests that send nothing must still be taken off the pending list, or it would grow with each
    // negative.
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.notify_pending").Text(0, 0), "0");
}

TEST_F(NotifyTest, ABreathTestIsAPositiveByItsKindsMeaning) {
    WriteSettings("level = high\n");
    const auto notifier = Start();
    // As a Breath station stores them: a Normal value over the high threshold
    // and a Fast level "Hi" are positives; a level "Low" and a value over the
    // low threshold only are not, at the level "high".
    const PgResult stored = admin_->Run(
        "SELECT qervo.store_breath_tests('gate1', $1::bigint[], '{B1,B2,B3,B4}',"
        " '{Kim,Kim,Kim,Kim}', '{1,0,0,1}', '{NULL,2,1,NULL}', '{1,1,1,1}',"
        " '{0.2,0.2,0.2,0.2}', '{0.5,0.5,0.5,0.5}', '{0.6,0,0,0.3}', '{f,f,f,f}',"
        " '{NULL,NULL,NULL,NULL}', '{NULL,NULL,NULL,NULL}')",
        {PgParam::Text("{" + std::to_string(kJan5 + 3600) + "," + std::to_string(kJan5 + 7200) +
                       "," + std::to_string(kJan5 + 10800) + "," + std::to_string(kJan5 + 14400) +
                       "}")});
    // By column: B1 has 0.6 over the high 0.5, B2 level 2, B3 level 1, and B4 0.3, which lies
    // between 0.2 and 0.5. Only B1 and B2 are sent.
    ASSERT_TRUE(stored.ok) << stored.error;
    // Two positives to two destinations make four messages.
    ASSERT_TRUE(WaitUntil([&] { return AllDelivered(4); }));
    ASSERT_EQ(hooks_.hooks().size(), 2u);
    // B1 at 01:00 comes before B2 at 02:00, so the webhooks are expected in the order of the
    // tests.
    EXPECT_THAT(hooks_.hooks()[0].body, HasSubstr("\"time\":\"2026-01-05T01:00:00Z\""));
    EXPECT_THAT(hooks_.hooks()[1].body, HasSubstr("\"time\":\"2026-01-05T02:00:00Z\""));
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.notify_pending").Text(0, 0), "0");
}

TEST_F(NotifyTest, ARefusedWebhookIsSentAgainWithItsKeyAndTheReadingWhenAllowed) {
    // Answers the first request with 500. It is declared before the notifier, so it is destroyed
    // after it and stays reachable to the end.
    HookCatcher failing(1);
    // Written out in place of WriteSettings to leave out mail_to: with the webhook as the one
    // destination, the log holds one message's history.
    WriteFile(folder_.path() + "notify.conf",
              "connection = " + server_->Connection("notifier") + "\nwebhook = " + failing.url() +
                  "\nwebhook_secret = " + kSecret +
                  "\nretry_first_seconds = 1\ninclude_reading = yes\ninclude_name = yes\n",
              0600);
    const auto notifier = Start();
    Store("A1", kJan5 + 8 * 3600, 1, 0, 0.20f);
    // Refused requests are not in hooks(), so one entry here means the repeated attempt was
    // accepted.
    ASSERT_TRUE(WaitUntil([&] { return failing.hooks().size() == 1; }));
    EXPECT_EQ(failing.refused(), 1);
    // With both include settings on, the body adds the reading, 0.20 written with three decimals,
    // and the person's id and name.
    EXPECT_THAT(failing.hooks()[0].body,
                HasSubstr("\"reading\":{\"value\":0.200,\"unit_code\":3},\"person\":{\"id\":"
                          "\"A1\",\"name\":\"Ann Example\"}"));
    // The catcher has the message before the notifier has logged its answer.
    ASSERT_TRUE(WaitUntil([&] {
        return Admin("SELECT count(*) FROM qervo.notify_log WHERE what = 'delivered'").Text(0, 0) ==
               "1";
    }));
    // Leaving out "queued" keeps just the two attempts, and the id puts them in the order they
    // were logged.
    const PgResult logged = Admin(
        "SELECT what, attempt, detail, idempotency_key::text FROM qervo.notify_log"
        " WHERE what <> 'queued' ORDER BY id");
    ASSERT_EQ(logged.rows.size(), 2u);
    EXPECT_EQ(logged.Text(0, 0) + " " + logged.Text(0, 1) + " " + logged.Text(0, 2),
              "failed 1 HTTP 500");
    EXPECT_EQ(logged.Text(1, 0) + " " + logged.Text(1, 1), "delivered 2");
    // The repeat carries the logged key, so a receiver can tell it from a new event.
    EXPECT_EQ(logged.Text(1, 3), failing.hooks()[0].key);
}

TEST_F(NotifyTest, ACaseOutcomeAndAFailedCheckReachTheWebhookOnceWithoutReadingOrPerson) {
    WriteSettings();
    const auto notifier = Start();
    // This is 06:00:00Z. The confirmation 970 seconds later falls at 06:16:10 and the device check
    // 3600 seconds later at 07:00:00, the times expected in the bodies.
    const long long screening = kJan5 + 6 * 3600;
    // gate1's case log: case 1 opened (no message), its confirmation
    // confirmed, and a failed device check; sent, then sent again.
    const auto storeEntries = [&] {
        const PgResult stored = admin_->Run(
            "SELECT qervo.store_case_entries('gate1', '{0,1,2}', '{1,2,5}', '{1,1,0}',"
            " $1::bigint[], '{0,0,0}', '{0.2,0.15,0.2}', '{0,0,0.1}', '{-1,-1,-1}', '{t,t,f}',"
            " '{1,1,1}', '{0,1,0}', '{A1,A1,\"\"}', '{\"0.200 %BAC\",\"0.150 %BAC\",0.200}',"
            " '{\"USB 0001A2B3 (i7)\",\"USB 0001A2B3 (i7)\",\"USB 0001A2B3 (i7)\"}',"
            " '{\"\",\"\",L1}')",
            {PgParam::Text("{" + std::to_string(screening) + "," + std::to_string(screening + 970) +
                           "," + std::to_string(screening + 3600) + "}")});
        ASSERT_TRUE(stored.ok) << stored.error;
    };
    storeEntries();
    // Two of the three entries are told, each to webhook and mail: two hooks and four messages in
    // the outbox.
    ASSERT_TRUE(WaitUntil([&] { return hooks_.hooks().size() == 2 && AllDelivered(4); }));
    std::vector<CaughtHook> hooks = hooks_.hooks();
    // Sorting by body makes the checks independent of arrival order; "case_confirmed" comes before
    // "device_out_of_service".
    std::sort(hooks.begin(), hooks.end(),
              [](const CaughtHook& a, const CaughtHook& b) { return a.body < b.body; });
    EXPECT_EQ(hooks[0].body,
              "{\"event\":\"case_confirmed\",\"station\":\"gate1\",\"time\":"
              "\"2026-01-05T06:16:10Z\",\"case\":1,\"key\":\"" +
                  hooks[0].key + "\"}");
    // A device event belongs to no case, so "case" is null, and it names the device where the case
    // event doesn't.
    EXPECT_EQ(hooks[1].body,
              "{\"event\":\"device_out_of_service\",\"station\":\"gate1\",\"time\":"
              "\"2026-01-05T07:00:00Z\",\"case\":null,\"device\":\"USB 0001A2B3 (i7)\","
              "\"key\":\"" +
                  hooks[1].key + "\"}");
    for (const CaughtHook& hook : hooks) {
        EXPECT_EQ(hook.signature, "sha256=" + Hmac(hook.timestamp + "." + hook.body));
        EXPECT_THAT(hook.body, Not(HasSubstr("A1")));
        EXPECT_THAT(hook.body, Not(HasSubstr("0.150")));
    }
    // The mails are joined because their order doesn't matter here.
    std::string mails;
    for (const std::string& mail : smtp_.mails()) {
        mails += mail;
    }
    // The closing "\n" makes the subject end at the station, so an added reading or name would
    // fail.
    EXPECT_THAT(mails, HasSubstr("Subject: Case 1 confirmed at gate1\n"));
    EXPECT_THAT(mails, HasSubstr("Subject: Device out of service at gate1\n"));

    // The same entries again store nothing and send nothing: the positive
    // stored after them is the one next message.
    storeEntries();
    Store("A1", kJan5 + 8 * 3600, 1, 0, 0.20f);
    // Four earlier messages and two for the new positive. If the repeated entries had been queued
    // again, the total would pass 6 and this would never hold.
    ASSERT_TRUE(WaitUntil([&] { return AllDelivered(6); }));
    EXPECT_EQ(hooks_.hooks().size(), 3u);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.notify_case_pending").Text(0, 0), "0");
}

TEST_F(NotifyTest, AKilledNotifierDeliversWhatItsOutboxHeldOnceAfterItsRestart) {
    // The site program runs first; held, it keeps the webhook waiting in the
    // outbox while the notifier is killed.
    const std::string hold = folder_.path() + "hold";
    // While this file exists the relay script sleeps instead of exiting.
    WriteFile(hold, "", 0600);
    // The script logs the event before it writes its process id, so once relay.pid has content the
    // log is complete. The exec keeps that same id for the sleep, which lets the test kill the
    // sleeper by it.
    WriteFile(folder_.path() + "relay",
              "#!/bin/bash\ncat >> " + folder_.path() + "relay.log\necho >> " + folder_.path() +
                  "relay.log\necho $$ > " + folder_.path() + "relay.pid\n[ -e " + hold +
                  " ] && exec sleep 30\nexit 0\n",
              0700);
    // The limit of 60 seconds is longer than the 30-second sleep, so the notifier doesn't end the
    // program itself before the test kills it.
    WriteSettings("program = " + folder_.path() + "relay\nprogram_seconds = 60\n");
    auto notifier = Start();
    Store("A1", kJan5 + 8 * 3600, 1, 0, 0.20f);
    ASSERT_TRUE(WaitUntil([&] { return !ReadAll(folder_.path() + "relay.pid").empty(); }));
    // Program, webhook and mail are all in the outbox before the first of them has finished, which
    // is what a restart has to work from.
    EXPECT_EQ(
        Admin("SELECT count(*) FROM qervo.notify_outbox WHERE delivered_at IS NULL").Text(0, 0),
        "3");
    // SIGKILL leaves the notifier no chance to tidy up. Kill waits for its end, so the restart
    // below doesn't meet a running first notifier. The relay process would live on, so it is
    // killed by its own id, and removing the hold file lets the next run exit 0.
    notifier->Kill(SIGKILL);
    ::kill(std::stoi(ReadAll(folder_.path() + "relay.pid")), SIGKILL);
    ::unlink(hold.c_str());
    // The webhook had not gone out before the kill, so the one hook counted below came from the
    // restarted notifier.
    EXPECT_TRUE(hooks_.hooks().empty());

    // The assignment destroys the old RunningNotifier, which does nothing more because Kill has
    // cleared its process id.
    notifier = Start();
    ASSERT_TRUE(WaitUntil([&] { return AllDelivered(3); }));
    ASSERT_EQ(hooks_.hooks().size(), 1u);
    EXPECT_EQ(smtp_.mails().size(), 1u);
    // The key received is the one stored in the outbox, so the restart used the saved message and
    // did not make a new one.
    EXPECT_EQ(Admin("SELECT idempotency_key::text FROM qervo.notify_outbox WHERE channel = "
                    "'webhook'")
                  .Text(0, 0),
              hooks_.hooks()[0].key);
    // The program saw the event twice (at least once), with one key.
    const std::string relayed = ReadAll(folder_.path() + "relay.log");
    const std::string firstLine = relayed.substr(0, relayed.find('\n'));
    // Each line is a whole event with its key in it, so two equal lines also mean an equal key.
    EXPECT_EQ(relayed, firstLine + "\n" + firstLine + "\n");
}

TEST_F(NotifyTest, NoRoleChangesTheLogAndASecondNotifierIsRefused) {
    WriteSettings();
    const auto notifier = Start();
    Store("A1", kJan5 + 8 * 3600, 1, 0, 0.20f);
    ASSERT_TRUE(WaitUntil([&] { return AllDelivered(2); }));
    // The admin role is included: not even it may change or empty the log.
    for (const char* role : {"notifier", "reader", "qervo_admin"}) {
        PgSession session(server_->Connection(role));
        for (const char* change : {"UPDATE qervo.notify_log SET detail = 'x'",
                                   "DELETE FROM qervo.notify_log", "TRUNCATE qervo.notify_log"}) {
            EXPECT_FALSE(session.Run(change).ok) << role << ": " << change;
        }
    }
    // Two messages with a queued and a delivered line each; the refused changes have removed
    // nothing.
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.notify_log").Text(0, 0), "4");

    // Started by hand rather than through RunningNotifier because the exit status is needed, which
    // that class discards.
    const pid_t second = ::fork();
    if (second == 0) {
        ::execl(NOTIFY_PROGRAM, NOTIFY_PROGRAM, (folder_.path() + "notify.conf").c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(second, &status, 0);
    // Status 1 is the program's own refusal; 127 would mean it could not be started, and WIFEXITED
    // rules out an end by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(NotifySettings, ASecretInAFileOthersReadAndUnsafeValuesAreRefused) {
    ScratchFolder folder;
    const std::string path = folder.path() + "notify.conf";
    // The first two rows have the same text and differ only in mode, so it is the read permission
    // that decides. A password inside the connection string counts as a secret as well, already
    // when only the group can read it.
    const struct {
        const char* text;
        mode_t mode;
        const char* refusal;  // "" when accepted
    } cases[] = {
        {"webhook = http://127.0.0.1:9/x\nwebhook_secret = k\n", 0600, ""},
        {"webhook = http://127.0.0.1:9/x\nwebhook_secret = k\n", 0644, "others can read"},
        {"connection = dbname=q password=p\n", 0640, "others can read"},
        {"webhook = http://127.0.0.1:9/x\n", 0600, "need a webhook_secret"},
        {"webhook = file:///etc/passwd\n", 0600, "http:// or https://"},
        {"mail_to = a@b.org\nBcc: c@d.org\n", 0600, "key = value"},
        {"mail_to = a@b.org, c@d.org\n", 0600, "one plain address"},
        {"mail_to = -oQ/tmp@x\n", 0600, "one plain address"},
        {"sendmail = sendmail\n", 0600, "absolute path"},
        {"level = medium\n", 0600, "low or high"},
        {"program_seconds = 0\n", 0600, "seconds from 1"},
    };
    for (const auto& each : cases) {
        WriteFile(path, each.text, each.mode);
        // Fresh for each case, so a value read from one file can't affect the next.
        NotifySettings settings;
        const NotifySettingsReading read = ReadNotifySettings(path, settings);
        // An accepted case has the empty refusal, which HasSubstr finds in any text, so for it
        // this line is the real check.
        EXPECT_EQ(read.ok, std::string(each.refusal).empty()) << each.text;
        EXPECT_THAT(read.error, HasSubstr(each.refusal)) << each.text;
    }
}

}  // namespace
