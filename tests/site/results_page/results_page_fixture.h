#pragma once
// The results service against a private PostgreSQL: the schema, a service
// login role, an account "alice" (an auditor: every reading, no second
// factor), two stations' tests (one with a photo), the service on a loopback
// port of its own with a clock the test may set, and an HTTP client that
// signs in.
#include <httplib.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "site/page_accounts/page_accounts.h"
#include "site/results_page/results_service.h"
#include "tests/site/central/central_database.h"
#include "tests/support/qt_app.h"

inline constexpr char kViewer[] = "alice";
inline constexpr char kViewerPassword[] = "correct horse battery";
inline constexpr int kTestIterations = 1000;    // the hash's form is tested, not its cost
inline constexpr long long kJan5 = 1767571200;  // 2026-01-05 00:00:00 UTC

// A JPEG of `width` x `height`, one colour.
inline std::string MadeJpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// One entry of a station's case log, as the station ships it (kinds: 1 a
// case opened, 2 its confirmation, 3 a refusal, 4 a cancellation, 5 a device
// check; outcomes: 0 open, 1 confirmed, 2 not confirmed, 3 refused, 4 late,
// 5 cancelled).
struct CaseEntryRow {
    int kind = 1;
    int caseNumber = 0;
    long long time = 0;
    long long secondTime = 0;
    double value = 0;
    double reference = 0;
    bool positive = false;
    int outcome = 0;
    std::string subjectId;
    std::string reading;
    std::string device;
    std::string remark;
};

class ResultsPageTest : public CentralDatabaseTest {
  protected:
    void SetUp() override {
        CentralDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        TestApp();
        SetStoreClock("2026-03-01 00:00:00");  // the tests' times are of January and February 2026
        ASSERT_TRUE(AddPageService(*admin_, "page_service").ok);
        ASSERT_TRUE(
            AddPageAccount(*admin_, kViewer, kViewerPassword, PageRole::Auditor, kTestIterations)
                .ok);
        ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
        ASSERT_TRUE(AddStation(*admin_, "gate2", "qervo_admin").ok);
        photo_ = MadeJpeg(640, 480);
        // Newest first: gate2 C3 FAIL, gate2 A1 PASS, gate1 A1 0.200 (photo),
        // gate1 B2 0.100, gate1 A1 0.020.
        Store("gate1", kJan5 + 8 * 3600, "A1", "Ann", 1, 0, 0.02f);
        Store("gate1", kJan5 + 9 * 3600, "B2", "=HYPERLINK(\"x\",\"y\")", 1, 0, 0.10f);
        Store("gate1", kJan5 + 86400 + 10 * 3600, "A1", "Ann", 1, 0, 0.20f, photo_);
        Store("gate2", kJan5 + 86400 + 11 * 3600, "A1", "Ann", 0, 0, 0.0f);
        Store("gate2", kJan5 + 2 * 86400 + 12 * 3600, "C3", "Cy \"the\" one", 0, 1, 0.0f);
        ResultsServiceSettings settings;
        settings.connection = server_->Connection("page_service");
        settings.port = 0;
        settings.timeZone = "UTC";
        settings.passwordIterations = kTestIterations;
        settings.clock = [this] { return UnixNow(); };
        StartService(settings);
    }

    void TearDown() override {
        if (service_) {
            service_->Stop();
            serving_.join();
        }
    }

    void StartService(const ResultsServiceSettings& settings) {
        service_ = std::make_unique<ResultsService>(settings);
        port_ = service_->Bind();
        ASSERT_GT(port_, 0) << service_->error();
        serving_ = std::thread([this] { service_->Serve(); });
    }

    // Stores a test as station `station` through the stations' own function.
    void Store(const std::string& station, long long time, const std::string& id,
               const std::string& name, int mode, int verdict, float value,
               const std::string& photo = {}) {
        const PgResult stored = admin_->Run(
            "SELECT qervo.store_test($1, $2, $3, $4, $5::smallint, $6::smallint, 3::smallint,"
            " 0.07, 0.15, $7::real, $8::boolean, $9)",
            {PgParam::Text(station), PgParam::Text(std::to_string(time)), PgParam::Text(id),
             PgParam::Text(name), PgParam::Text(std::to_string(mode)),
             PgParam::Text(std::to_string(verdict)), PgParam::Text(std::to_string(value)),
             PgParam::Text(photo.empty() ? "false" : "true"),
             photo.empty() ? PgParam::Null() : PgParam::Bytes(photo)});
        ASSERT_TRUE(stored.ok) << stored.error;
    }

    // Appends `entries` to `station`'s case log on the server, numbered from
    // `first`, through the stations' own function.
    void StoreCaseEntries(const std::string& station, int first,
                          const std::vector<CaseEntryRow>& entries) {
        std::vector<std::vector<std::string>> columns(15);
        for (std::size_t at = 0; at < entries.size(); ++at) {
            const CaseEntryRow& e = entries[at];
            const std::string cells[] = {std::to_string(first + static_cast<int>(at)),
                                         std::to_string(e.kind),
                                         std::to_string(e.caseNumber),
                                         std::to_string(e.time),
                                         std::to_string(e.secondTime),
                                         std::to_string(e.value),
                                         std::to_string(e.reference),
                                         "-1",
                                         e.positive ? "t" : "f",
                                         "1",
                                         std::to_string(e.outcome),
                                         e.subjectId,
                                         e.reading,
                                         e.device,
                                         e.remark};
            for (std::size_t c = 0; c < columns.size(); ++c) {
                columns[c].push_back(cells[c]);
            }
        }
        std::vector<PgParam> params{PgParam::Text(station)};
        for (const std::vector<std::string>& column : columns) {
            std::string literal = "{";
            for (const std::string& cell : column) {
                literal += (literal.size() > 1 ? ",\"" : "\"");
                for (const char c : cell) {
                    literal += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
                }
                literal += '"';
            }
            params.push_back(PgParam::Text(literal + "}"));
        }
        const PgResult stored = admin_->Run(
            "SELECT qervo.store_case_entries($1, $2::integer[], $3::smallint[], $4::integer[],"
            " $5::bigint[], $6::bigint[], $7::float8[], $8::float8[], $9::integer[],"
            " $10::boolean[], $11::smallint[], $12::smallint[], $13::text[], $14::text[],"
            " $15::text[], $16::text[])",
            params);
        ASSERT_TRUE(stored.ok) << stored.error;
        ASSERT_EQ(stored.Text(0, 0), std::to_string(entries.size()));
    }

    // The service's clock: the one the test set, else the system's.
    std::int64_t UnixNow() const {
        const std::int64_t fixed = fixedClock_.load();
        if (fixed != 0) {
            return fixed;
        }
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void SetClock(std::int64_t unixSeconds) { fixedClock_.store(unixSeconds); }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(10, 0);
        return client;
    }

    // Signs in and gives the Cookie header's value; empty when refused.
    std::string SignInCookie(const std::string& name = kViewer,
                             const std::string& password = kViewerPassword) {
        httplib::Client client = Client();
        const httplib::Result result =
            client.Post("/api/sign-in", httplib::Params{{"name", name}, {"password", password}});
        if (!result || result->status != 200) {
            return {};
        }
        const std::string set = result->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }

    httplib::Result Get(const std::string& path, const std::string& cookie) {
        httplib::Client client = Client();
        httplib::Headers headers;
        if (!cookie.empty()) {
            headers.emplace("Cookie", cookie);
        }
        return client.Get(path, headers);
    }

    std::atomic<std::int64_t> fixedClock_{0};
    std::string photo_;
    std::unique_ptr<ResultsService> service_;
    std::thread serving_;
    int port_ = -1;
};
