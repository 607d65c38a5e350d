// A primary and its streaming standby (two private servers), three QERVO
// stations shipping through "host=<primary>,<standby>
// target_session_attrs=read-write", and the results service reading from a
// standby while one answers. Each station is the station object below its
// windows (station_probe) taking tests from its own analyzer simulator on a
// pseudo-terminal, storing them to its data file and shipping them. Each round
// the primary is killed with SIGKILL at a random moment while the stations
// test, the standby is promoted and the old primary rejoins as its standby. In
// every other round the standby first stops receiving for a while, so commits
// the stations saw confirmed die with the primary. Afterwards the new primary
// holds exactly each station's file, in order, and the page's poll (every
// second, as the page's script polls) showed every test within 2 s of the
// transaction that kept it (the longest wait is printed).
#include <gmock/gmock.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/clock.h"
#include "qervo/settings/station_config.h"
#include "site/central/central_standby.h"
#include "site/page_accounts/page_accounts.h"
#include "site/results_page/results_service.h"
#include "tests/qervo/central/shipping_station.h"
#include "tests/support/qt_app.h"

namespace {

using ::testing::ElementsAreArray;

constexpr int kStations = 3;
constexpr int kRounds = 6;
// Tests each station takes in a round: some 3 s of testing at the simulator's
// pace (seven lines 15 ms apart, then the next start), so that the stations
// are still testing when the primary dies (at most 2.2 s after their start):
// a station that had ended would leave the commits the standby never received
// to its next start.
constexpr int kTestsPerRound = 26;
constexpr int kAnalyzerPort = 5;
constexpr char kViewerPassword[] = "failover viewer";
// Seconds from a test's transaction to the page.
constexpr double kPageWithin = 2.0;

double WallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string StationName(int n) {
    return "gate" + std::to_string(n + 1);
}

// This year's data file of the station in `folder`, as the station names it.
std::string ThisYearsDataPath(const ProgramFolder& folder) {
    return YearlyDataPath(folder, LocalTime(ClockNow()).tm_year + 1900);
}

// QERVO.CFG of a station on the simulator's port, with subjects S01..S20.
bool WriteStationSettings(const ProgramFolder& folder) {
    StationConfig settings{};
    settings.comPort = kAnalyzerPort;
    settings.baudIndex = 4;
    settings.resultKind = 1;
    settings.lowThreshold = 0.07f;
    settings.highThreshold = 0.15f;
    std::vector<SubjectEntry> subjects{{"NONE", "ANYBODY"}};
    for (int n = 1; n <= 20; ++n) {
        SubjectEntry subject{};
        std::snprintf(subject.id, sizeof subject.id, "S%02d", n);
        std::snprintf(subject.name, sizeof subject.name, "Subject %d", n);
        subjects.push_back(subject);
    }
    return ConfigSave(folder, settings, subjects).ok();
}

// The analyzer simulator program on a pseudo-terminal, entered as COM5 in
// `portsFolder`; ended with SIGTERM.
class AnalyzerProgram {
  public:
    explicit AnalyzerProgram(const std::string& portsFolder) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(ANALYZER_SIM_PATH, ANALYZER_SIM_PATH, "--folder", portsFolder.c_str(), "--port",
                    "5", "--quiet", "--result", "0.045 H R", "--pause", "15", "--idle-end", "100",
                    nullptr);
            ::_exit(127);
        }
        const std::string entry = portsFolder + "COM" + std::to_string(kAnalyzerPort);
        for (int wait = 0; wait < 100 && ::access(entry.c_str(), F_OK) != 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ready_ = ::access(entry.c_str(), F_OK) == 0;
    }
    ~AnalyzerProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    AnalyzerProgram(const AnalyzerProgram&) = delete;
    AnalyzerProgram& operator=(const AnalyzerProgram&) = delete;
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Polls the service for new tests as the page's script does: every second,
// from the newest arrival of three polls before, going on after a failed
// poll. Notes when it first saw each test ("station/id").
class PageWatch {
  public:
    PageWatch(int port, std::string cookie) : port_(port), cookie_(std::move(cookie)) {
        thread_ = std::thread([this] { Watch(); });
    }
    ~PageWatch() { Stop(); }
    PageWatch(const PageWatch&) = delete;
    PageWatch& operator=(const PageWatch&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::map<std::string, double> firstSeen() {
        const std::lock_guard lock(mutex_);
        return firstSeen_;
    }
    int failedPolls() const { return failed_; }
    // Whether the first answer came (the arrival to look for new tests from).
    bool ready() const { return ready_; }

  private:
    QJsonObject Ask(const std::string& path) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(5, 0);
        const httplib::Result result = client.Get(path, {{"Cookie", cookie_}});
        if (!result || result->status != 200) {
            ++failed_;
            return {};
        }
        return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    }

    void Watch() {
        std::vector<long long> watermarks;
        while (!stop_) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (watermarks.empty()) {
                const QJsonObject first = Ask("/api/tests?limit=1");
                if (first.contains("newest")) {
                    watermarks.push_back(static_cast<long long>(first["newest"].toDouble()));
                    ready_ = true;
                }
            } else {
                const QJsonObject fresh = Ask("/api/new?since=" + std::to_string(watermarks[0]));
                if (fresh.contains("newest")) {
                    const double now = WallNow();
                    const std::lock_guard lock(mutex_);
                    for (const QJsonValue row : fresh["rows"].toArray()) {
                        const std::string key =
                            (row["station"].toString() + "/" + row["id"].toString()).toStdString();
                        firstSeen_.try_emplace(key, now);
                    }
                    watermarks.push_back(static_cast<long long>(fresh["newest"].toDouble()));
                    if (watermarks.size() > 3) {
                        watermarks.erase(watermarks.begin());
                    }
                }
            }
            std::this_thread::sleep_until(next);
        }
    }

    int port_;
    std::string cookie_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> failed_{0};
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    std::map<std::string, double> firstSeen_;
};

class FailoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        servers_[0] = std::make_unique<PrivatePostgres>();
        if (!servers_[0]->skipReason().empty()) {
            GTEST_SKIP() << "no private PostgreSQL: " << servers_[0]->skipReason();
        }
        PgSession admin(servers_[0]->Connection());
        ASSERT_TRUE(admin.connected()) << admin.error();
        ASSERT_TRUE(Migrate(admin).ok);
        for (int n = 0; n < kStations; ++n) {
            ASSERT_TRUE(AddStation(admin, StationName(n), "station_" + StationName(n)).ok);
        }
        ASSERT_TRUE(AddPageService(admin, "page_service").ok);
        ASSERT_TRUE(AddPageAccount(admin, "viewer", kViewerPassword, PageRole::Auditor, 1000).ok);
        servers_[1] = std::make_unique<PrivatePostgres>(PrivatePostgres::StandbyOf{*servers_[0]});
        if (!servers_[1]->skipReason().empty()) {
            GTEST_SKIP() << "no standby: " << servers_[1]->skipReason();
        }
        hosts_ = servers_[0]->socketFolder() + "," + servers_[1]->socketFolder();
        for (int n = 0; n < kStations; ++n) {
            const ProgramFolder folder(folders_[n].path());
            ASSERT_TRUE(WriteStationSettings(folder));
            analyzers_[n] = std::make_unique<AnalyzerProgram>(ports_[n].path());
            if (!analyzers_[n]->ready()) {
                GTEST_SKIP() << "the analyzer simulator did not start";
            }
            const std::string path = folder.Under(kCentralSettingsFile);
            std::ofstream(path) << "connection = host=" << hosts_ << " user=station_"
                                << StationName(n)
                                << " dbname=qervo target_session_attrs=read-write\n"
                                << "station = " << StationName(n) << "\n";
            ::chmod(path.c_str(), 0600);
        }
        ResultsServiceSettings settings;
        settings.connection = "host=" + hosts_ + " user=page_service dbname=qervo";
        settings.port = 0;
        settings.timeZone = "UTC";
        service_ = std::make_unique<ResultsService>(settings);
        port_ = service_->Bind();
        ASSERT_GT(port_, 0) << service_->error();
        serving_ = std::thread([this] { service_->Serve(); });
    }

    void TearDown() override {
        if (service_) {
            service_->Stop();
            serving_.join();
        }
    }

    std::string SignIn() {
        httplib::Client client("127.0.0.1", port_);
        const httplib::Result result = client.Post(
            "/api/sign-in", httplib::Params{{"name", "viewer"}, {"password", kViewerPassword}});
        if (!result || result->status != 200) {
            return {};
        }
        const std::string set = result->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }

    // Starts station `n` taking `tests` tests from its analyzer.
    pid_t LaunchStation(int n, int tests) {
        const std::string count = std::to_string(tests);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("STATION_PORTS", ports_[n].path().c_str(), 1);
            // Each stored and shipped test would be a line of the test's log.
            ::setenv("QT_LOGGING_RULES",
                     "*.debug=false;qervo.store.info=false;qervo.central.info=false", 1);
            ::execl(STATION_PROBE_PATH, STATION_PROBE_PATH, folders_[n].path().c_str(),
                    count.c_str(), nullptr);
            ::_exit(127);
        }
        return pid;
    }

    // The stations' exit codes, once all ended (60 s at most, then killed).
    std::vector<int> WaitForStations(std::vector<pid_t> pids) {
        std::vector<int> codes(pids.size(), -1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::size_t left = pids.size();
        while (left > 0 && std::chrono::steady_clock::now() < until) {
            for (std::size_t i = 0; i < pids.size(); ++i) {
                int status = 0;
                if (pids[i] > 0 && ::waitpid(pids[i], &status, WNOHANG) == pids[i]) {
                    codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    pids[i] = -1;
                    --left;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const pid_t pid : pids) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        return codes;
    }

    long long CountTests(PrivatePostgres& server) {
        PgSession session(server.Connection());
        return std::stoll(session.Run("SELECT count(*) FROM qervo.test").Text(0, 0));
    }

    // "ID time" of station `n`'s tests on `server`, in order of arrival.
    std::vector<std::string> StoredTests(PrivatePostgres& server, int n) {
        PgSession session(server.Connection());
        const PgResult rows = session.Run(
            "SELECT subject_id || ' ' || extract(epoch FROM test_time)::bigint FROM qervo.test"
            " WHERE station = $1 ORDER BY arrival",
            {PgParam::Text(StationName(n))});
        EXPECT_TRUE(rows.ok) << rows.error;
        std::vector<std::string> tests;
        for (std::size_t row = 0; row < rows.rows.size(); ++row) {
            tests.push_back(rows.Text(row, 0));
        }
        return tests;
    }

    std::vector<std::string> FileOf(int n) {
        RecordArray records;
        EXPECT_TRUE(
            ReadDataFile(ThisYearsDataPath(ProgramFolder(folders_[n].path())), records).ok());
        return FileTests(records);
    }

    std::array<std::unique_ptr<PrivatePostgres>, 2> servers_;
    std::array<ScratchFolder, kStations> folders_;
    std::array<ScratchFolder, kStations> ports_;
    std::array<std::unique_ptr<AnalyzerProgram>, kStations> analyzers_;
    std::string hosts_;
    std::unique_ptr<ResultsService> service_;
    std::thread serving_;
    int port_ = -1;
};

TEST_F(FailoverTest, KilledPrimariesLoseNoTestAndThePageKeepsShowingNewOnes) {
#ifdef STATION_SANITIZED
    GTEST_SKIP() << "rounds of base backups and station starts under the sanitizers take minutes";
#endif
    const std::string cookie = SignIn();
    ASSERT_FALSE(cookie.empty());
    PageWatch page(port_, cookie);
    for (int wait = 0; wait < 100 && !page.ready(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(page.ready()) << "the page's first list never came";
    std::mt19937 random(33);
    auto between = [&](int from, int to) {
        return std::chrono::milliseconds(from + static_cast<int>(random() % (to - from + 1)));
    };
    int primary = 0;
    long long neverReceived = 0;
    for (int round = 0; round < kRounds; ++round) {
        PrivatePostgres& dying = *servers_[primary];
        PrivatePostgres& standby = *servers_[1 - primary];
        std::vector<pid_t> stations;
        for (int n = 0; n < kStations; ++n) {
            stations.push_back(LaunchStation(n, kTestsPerRound));
        }
        std::this_thread::sleep_for(between(300, 1500));
        if (round % 2 == 1) {
            // The standby stops receiving; the primary goes on confirming.
            PgSession onStandby(standby.Connection());
            ASSERT_TRUE(onStandby.Run("ALTER SYSTEM SET primary_conninfo = ''").ok);
            ASSERT_TRUE(onStandby.Run("SELECT pg_reload_conf()").ok);
            std::this_thread::sleep_for(between(300, 700));
            neverReceived += CountTests(dying) - CountTests(standby);
        }
        dying.Kill();
        std::this_thread::sleep_for(between(0, 400));
        PgSession onStandby(standby.Connection());
        const SchemaOutcome promoted = PromoteStandby(onStandby);
        ASSERT_TRUE(promoted.ok) << promoted.error;

        EXPECT_THAT(WaitForStations(stations), ::testing::Each(0)) << "round " << round;
        for (int n = 0; n < kStations; ++n) {
            EXPECT_THAT(StoredTests(standby, n), ElementsAreArray(FileOf(n)))
                << "round " << round << ", " << StationName(n);
        }
        ASSERT_TRUE(dying.BecomeStandbyOf(standby)) << dying.skipReason();
        primary = 1 - primary;
    }
    EXPECT_GT(neverReceived, 0) << "no round lost a confirmed commit with its primary";

    // Every test reached the page, and soon after its transaction.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    page.Stop();
    const std::map<std::string, double> seen = page.firstSeen();
    PgSession session(servers_[primary]->Connection());
    const PgResult stored = session.Run(
        "SELECT station || '/' || subject_id, extract(epoch FROM received_at)::float8"
        " FROM qervo.test");
    ASSERT_EQ(stored.rows.size(), static_cast<std::size_t>(kStations * kRounds * kTestsPerRound));
    double longest = 0;
    for (std::size_t row = 0; row < stored.rows.size(); ++row) {
        const auto at = seen.find(stored.Text(row, 0));
        ASSERT_NE(at, seen.end()) << stored.Text(row, 0) << " never reached the page";
        longest = std::max(longest, at->second - std::stod(stored.Text(row, 1)));
    }
    EXPECT_LE(longest, kPageWithin);
    std::printf(
        "commits the standby never received: %lld; longest wait for the page: %.2f s;"
        " failed polls: %d\n",
        neverReceived, longest, page.failedPolls());
}

}  // namespace
