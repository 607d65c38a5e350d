// The testing programme on the results page: a person's history and the
// analyzers' status through the service (each view logged), then in Debian's
// Chromium (programme_page.py): a case with both readings, and an analyzer
// out of service.
#include <gmock/gmock.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/site/results_page/results_page_fixture.h"

namespace {

constexpr int kSkipped = 77;
constexpr long long kScreening = kJan5 + 6 * 3600;  // gate1's A1, 0.200 at 06:00 UTC

class ProgrammePageTest : public ResultsPageTest {
  protected:
    void SetUp() override {
        ResultsPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Store("gate1", kScreening, "A1", "Ann", 1, 0, 0.20f);
        Store("gate1", kScreening + 16 * 60 + 10, "A1", "Ann", 1, 0, 0.15f);
        // gate1's case log: a passed check, the case, its confirmation, a failed check.
        const PgResult entries = admin_->Run(
            "SELECT qervo.store_case_entries('gate1', '{0,1,2,3}', '{5,1,2,5}', '{0,1,1,0}',"
            " $1::bigint[], $2::bigint[], '{0.1,0.2,0.15,0.2}', $3::float8[], '{-1,2,3,-1}',"
            " '{t,t,t,f}', '{1,1,1,1}', '{0,0,1,0}', '{\"\",A1,A1,\"\"}',"
            " '{0.100,\"0.200 %BAC\",\"0.150 %BAC\",0.200}', $4::text[], '{L1,\"\",\"\",L1}')",
            {PgParam::Text("{" + std::to_string(kScreening - 7200) + "," +
                           std::to_string(kScreening) + "," +
                           std::to_string(kScreening + 16 * 60 + 10) + "," +
                           std::to_string(kScreening - 3600) + "}"),
             PgParam::Text("{0," + std::to_string(kScreening + 900) + "," +
                           std::to_string(kScreening + 960) + ",0}"),
             PgParam::Text("{0.1," + std::to_string(kScreening + 1800) + ",0,0.1}"),
             PgParam::Text("{\"USB 0001A2B3 (i7)\",\"USB 0001A2B3 (i7)\",\"USB 0001A2B3 (i7)\","
                           "\"USB 0001A2B3 (i7)\"}")});
        ASSERT_TRUE(entries.ok) << entries.error;
        ASSERT_EQ(entries.Text(0, 0), "4");
        const PgResult status = admin_->Run(
            "SELECT qervo.store_device_status('gate1', 'USB 0001A2B3 (i7)', 0, true,"
            " 'out of service: its device check failed')");
        ASSERT_TRUE(status.ok) << status.error;
    }
};

QJsonObject JsonOf(const httplib::Result& result) {
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                  : QJsonObject();
}

TEST_F(ProgrammePageTest, APersonsHistoryHoldsTheCaseAndEachViewIsLogged) {
    const std::string cookie = SignInCookie();
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(Get("/api/person/cases?id=A1", "")->status, 401);
    EXPECT_EQ(Get("/api/person/cases?id=", cookie)->status, 400);

    const httplib::Result person = Get("/api/person/cases?id=A1", cookie);
    ASSERT_TRUE(person);
    ASSERT_EQ(person->status, 200) << person->body;
    const QJsonObject json = JsonOf(person);
    const QJsonArray cases = json["cases"].toArray();
    ASSERT_EQ(cases.size(), 1);
    EXPECT_EQ(cases[0]["screening"].toString(), "0.200 %BAC");
    EXPECT_EQ(cases[0]["confirmation"].toString(), "0.150 %BAC");
    EXPECT_EQ(cases[0]["outcome"].toString(), "confirmed");
    const QJsonArray tests = json["tests"].toArray();
    ASSERT_EQ(tests.size(),
              5);  // gate1's three and gate2's one of the fixture, and the confirmation
    EXPECT_EQ(tests[0]["station"].toString(), "gate2");
    int inCase = 0;
    for (const QJsonValue& test : tests) {
        inCase += test["case"].toString() == "1" ? 1 : 0;
    }
    EXPECT_EQ(inCase, 2);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.page_access WHERE what = 'person'"
                    " AND filter->>'id' = 'A1'")
                  .Text(0, 0),
              "1");

    const QJsonArray devices = JsonOf(Get("/api/devices", cookie))["devices"].toArray();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_TRUE(devices[0]["out_of_service"].toBool());
    EXPECT_EQ(devices[0]["last_check_passed"].toString(), "failed");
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
    const std::string command = "env PAGE_URL='http://127.0.0.1:" + std::to_string(port_) +
                                "/' PAGE_USER='" + kViewer + "' PAGE_PASSWORD='" + kViewerPassword +
                                "' /usr/bin/python3 '" PROGRAMME_PAGE_SCRIPT "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kSkipped) {
        GTEST_SKIP() << output;
    }
    EXPECT_EQ(code, 0) << output;
}

}  // namespace
