// The testing programme on the results page: a person's cases on the
// person's page, a positive awaiting its confirmation for a supervisor, and
// the analyzers' status, through the service (each view logged); then in
// Debian's Chromium (programme_page.py), signed in as a reviewer: a case with
// both readings, and an analyzer out of service.
#include <gmock/gmock.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/site/results_page/results_page_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Exit code with which the browser script asks for a skip; the last test turns it into GTEST_SKIP
// instead of a failure.
constexpr int kSkipped = 77;
constexpr long long kScreening = kJan5 + 6 * 3600;               // gate1's A1, 0.200 at 06:00 UTC
constexpr long long kOpenScreening = kJan5 + 86400 + 10 * 3600;  // the fixture's 0.200 of A1
constexpr char kDevice[] = "USB 0001A2B3 (i7)";
constexpr char kSupervisor[] = "sue";
constexpr char kReviewer[] = "rex";

// Adds two accounts, two tests, five log entries and one device status to the base fixture's data.
// The tests compare exact counts, orders and times, so one more stored row here changes what
// several of them expect.
class ProgrammePageTest : public ResultsPageTest {
  protected:
    void SetUp() override {
        ResultsPageTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this check the code below would go on to use admin_.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const auto& [name, role] : {std::pair{kSupervisor, PageRole::Supervisor},
                                         std::pair{kReviewer, PageRole::Reviewer}}) {
            ASSERT_TRUE(AddPageAccount(*admin_, name, kViewerPassword, role, kTestIterations).ok);
        }
        // These two tests are the readings behind case 1: 0.20 at 06:00:00 and 0.15 at 06:16:10,
        // since 16 * 60 + 10 is 970 seconds. The log entries below repeat the same times and
        // values.
        Store("gate1", kScreening, "A1", "Ann", 1, 0, 0.20f);
        Store("gate1", kScreening + 16 * 60 + 10, "A1", "Ann", 1, 0, 0.15f);
        // gate1's case log: a passed check, case 1 and its confirmation, a
        // failed check, and case 2 (the fixture's 0.200 of A1) still open.
        CaseEntryRow passed{5, 0,  kScreening - 7200, 0,       0.1, 0.1, true,
                            0, "", "0.100",           kDevice, "L1"};
        // The second value is the case number, shared by the entries of one case and 0 for device
        // checks. The sixth is the confirmation's deadline here: kScreening + 1800 is 06:30:00,
        // the time the person's page has to show.
        CaseEntryRow opened{
            1,    1, kScreening, kScreening + 900, 0.2,     static_cast<double>(kScreening + 1800),
            true, 0, "A1",       "0.200 %BAC",     kDevice, ""};
        CaseEntryRow confirmed{2,
                               1,
                               kScreening + 16 * 60 + 10,
                               kScreening + 960,
                               0.15,
                               0.1,
                               true,
                               1,
                               "A1",
                               "0.150 %BAC",
                               kDevice,
                               ""};
        CaseEntryRow failed{5, 0,  kScreening + 3600, 0,       0.2, 0.1, false,
                            0, "", "0.200",           kDevice, "L1"};
        CaseEntryRow stillOpen{1,
                               2,
                               kOpenScreening,
                               kOpenScreening + 900,
                               0.2,
                               static_cast<double>(kOpenScreening + 1800),
                               true,
                               0,
                               "A1",
                               "0.200 mg/L",
                               kDevice,
                               ""};
        StoreCaseEntries("gate1", 0, {passed, opened, confirmed, failed, stillOpen});
        const PgResult status = admin_->Run(
            "SELECT qervo.store_device_status('gate1', $1, 0, true,"
            " 'out of service: its device check failed')",
            {PgParam::Text(kDevice)});
        ASSERT_TRUE(status.ok) << status.error;
    }
};

// Gives an empty object when the request got no response or the body is not a JSON object, so the
// expectations fail on empty values instead of a null response being read.
QJsonObject JsonOf(const httplib::Result& result) {
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                  : QJsonObject();
}

TEST_F(ProgrammePageTest, APersonsPageHoldsTheCasesAndEachViewIsLogged) {
    const std::string cookie = SignInCookie();  // an auditor: sees readings
    ASSERT_FALSE(cookie.empty());
    // This address must not exist: the cases come with the person's page. The refused request must
    // leave no 'person' row for A1 either, or the count below would be 2.
    EXPECT_EQ(Get("/api/person/cases?id=A1", cookie)->status, 404) << "one person page";

    const httplib::Result person = Get("/api/person?id=A1", cookie);
    ASSERT_TRUE(person);
    ASSERT_EQ(person->status, 200) << person->body;
    const QJsonObject json = JsonOf(person);
    EXPECT_EQ(json["rows"].toArray().size(), 5);  // the fixture's three and case 1's two
    const QJsonArray cases = json["cases"].toArray();
    // Cases come newest first, so index 0 is case 2 and index 1 is case 1. The size is asserted
    // because both are then read by index.
    ASSERT_EQ(cases.size(), 2);
    EXPECT_EQ(cases[0]["state"].toString(), "awaiting confirmation");
    EXPECT_EQ(cases[0]["opened"].toString(), "2026-01-06 10:00:00");
    EXPECT_EQ(cases[1]["state"].toString(), "confirmed");
    const std::string detail = cases[1]["detail"].toString().toStdString();
    for (const char* part :
         {"case 1", "screening 0.200 %BAC", "confirmation by 2026-01-05 06:30:00",
          "confirmation 0.150 %BAC at 2026-01-05 06:16:10"}) {
        EXPECT_THAT(detail, HasSubstr(part));
    }
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.page_access WHERE what = 'person'"
                    " AND filter->>'id' = 'A1'")
                  .Text(0, 0),
              "1");

    const QJsonArray devices = JsonOf(Get("/api/devices", cookie))["devices"].toArray();
    // Both checks name the same device, at 04:00 and 07:00, so there is one analyzer and the
    // later, failed check is its last. The JSON value is a word, not a boolean, in spite of its
    // name.
    ASSERT_EQ(devices.size(), 1);
    EXPECT_TRUE(devices[0]["out_of_service"].toBool());
    EXPECT_EQ(devices[0]["last_check_passed"].toString(), "failed");
}

TEST_F(ProgrammePageTest, ASupervisorSeesAPositiveAwaitConfirmationUntilItsCaseEnds) {
    const std::string supervisor = SignInCookie(kSupervisor);
    ASSERT_FALSE(supervisor.empty());
    // Fetches the page anew at each call, so the same code reads the outcomes before and after the
    // case ends. The supervisor is shown an outcome in place of a reading, so 0.200 may appear
    // nowhere in the body.
    const auto outcomes = [&] {
        std::vector<std::string> shown;
        const httplib::Result person = Get("/api/person?id=A1", supervisor);
        EXPECT_THAT(person->body, Not(HasSubstr("0.200")));
        for (const QJsonValue row : JsonOf(person)["rows"].toArray()) {
            shown.push_back(row["outcome"].toString().toStdString());
        }
        return shown;
    };
    // Newest first: gate2's PASS, case 2's screening, the fixture's 0.020,
    // case 1's confirmation and screening (ended: confirmed).
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"negative", "awaiting confirmation", "negative",
                                                    "positive", "positive"}));
    // A refusal ends case 2 without a second reading: it comes 1000 seconds after the screening,
    // at 10:16:40, before the 10:30:00 deadline.
    CaseEntryRow refused{3,  2,       kOpenScreening + 1000, 0, 0, 0, false, 3, "A1",
                         "", kDevice, "refused at the gate"};
    // Position 5 continues the log after the five entries of SetUp. Only the second outcome may
    // change, from awaiting confirmation to positive, and the refusal adds no row of its own to
    // the list.
    StoreCaseEntries("gate1", 5, {refused});
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"negative", "positive", "negative", "positive",
                                                    "positive"}));
}

TEST_F(ProgrammePageTest, TheReportCountsConfirmationsAndDeviceChecksOfThePeriod) {
    // The period also covers case 2's screening on 6 January, but that case has no confirmation,
    // so one row remains: 5 January at gate1.
    const PgResult confirmations = Admin(
        "SELECT day, station, confirmations, confirmed_positive FROM"
        " qervo.page_report_confirmations('2026-01-05', '2026-01-07') ORDER BY day");
    ASSERT_TRUE(confirmations.ok) << confirmations.error;
    ASSERT_EQ(confirmations.rows.size(), 1u);
    EXPECT_EQ(confirmations.Text(0, 0) + " " + confirmations.Text(0, 1) + " " +
                  confirmations.Text(0, 2) + " " + confirmations.Text(0, 3),
              "2026-01-05 gate1 1 1");
    // Both checks fall on 5 January, 04:00 passed and 07:00 failed, so the query for the next
    // period must count none.
    const PgResult checks = Admin(
        "SELECT outcome FROM qervo.page_report_device_checks('2026-01-05', '2026-01-06')"
        " ORDER BY checked_at");
    ASSERT_EQ(checks.rows.size(), 2u);
    EXPECT_EQ(checks.Text(0, 0) + " " + checks.Text(1, 0), "passed failed");
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.page_report_device_checks('2026-01-06',"
                    " '2026-01-07')")
                  .Text(0, 0),
              "0");
}

TEST_F(ProgrammePageTest, TheBrowserShowsTheCaseWithBothReadingsAndTheDeviceOutOfService) {
#ifdef STATION_SANITIZED
    GTEST_SKIP() << "the browser takes minutes under the sanitizers";
#endif
    for (const char* program : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"}) {
        if (::access(program, X_OK) != 0) {
            GTEST_SKIP() << program
                         << " is not installed (chromium, chromium-driver, python3-selenium)";
        }
    }
    // The script gets its address and account through the environment. The values stand in single
    // quotes for the shell, so they must contain none themselves. 2>&1 puts the script's errors
    // into the output that a failure or skip prints.
    const std::string command = "env PAGE_URL='http://127.0.0.1:" + std::to_string(port_) +
                                "/' PAGE_USER='" + kReviewer + "' PAGE_PASSWORD='" +
                                kViewerPassword +
                                "' /usr/bin/python3 '" PROGRAMME_PAGE_SCRIPT "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t got = 0;
    // Reading to the end before pclose keeps the script from losing its reader while it still
    // writes.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit code; -1 then matches neither the skip code nor 0, so
    // the test fails.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kSkipped) {
        GTEST_SKIP() << output;
    }
    EXPECT_EQ(code, 0) << output;
}

}  // namespace
