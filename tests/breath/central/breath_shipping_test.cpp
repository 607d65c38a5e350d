// A Breath station shipping to a real PostgreSQL: a station process (the
// probe) takes tests from the analyzer simulator on a pseudo-terminal with a
// card in the simulated reader's field, and every test arrives with its photo
// and its card serial; killed at random moments while it stores and ships,
// the database ends holding exactly what the data file holds.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "breath/store/breath_test_file.h"
#include "site/station_shipping/central_settings.h"
#include "tests/breath/card/card_folder.h"
#include "tests/site/central/central_database.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::ElementsAreArray;

constexpr int kAnalyzerPort = 5;

// The analyzer simulator program on a pseudo-terminal, entered as COM5 in
// `portsFolder`, grading its values in turn; ended with SIGTERM.
class BreathAnalyzerProgram {
  public:
    explicit BreathAnalyzerProgram(const std::string& portsFolder) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(ANALYZER_SIM_PATH, ANALYZER_SIM_PATH, "--breath", "--folder",
                    portsFolder.c_str(), "--port", "5", "--quiet", "--pause", "15", "--result",
                    "0.01 M,0.1 M,0.25 M", nullptr);
            ::_exit(127);
        }
        const std::string entry = portsFolder + "COM" + std::to_string(kAnalyzerPort);
        for (int wait = 0; wait < 100 && ::access(entry.c_str(), F_OK) != 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ready_ = ::access(entry.c_str(), F_OK) == 0;
    }
    ~BreathAnalyzerProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    BreathAnalyzerProgram(const BreathAnalyzerProgram&) = delete;
    BreathAnalyzerProgram& operator=(const BreathAnalyzerProgram&) = delete;
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

class BreathShippingTest : public CentralDatabaseTest {
  protected:
    void SetUp() override {
        CentralDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(AddStation(*admin_, "breath1", "station_breath1").ok);
        const std::string settings = station_.path() + kCentralSettingsFile;
        std::ofstream(settings) << "connection = " << server_->Connection("station_breath1")
                                << "\nstation = breath1\n";
        ::chmod(settings.c_str(), 0600);
        cards_.WriteCard("badge", "serial 11 22 33 44\ntype 2\n");
        cards_.PutInField("badge");
        analyzer_ = std::make_unique<BreathAnalyzerProgram>(ports_.path());
        if (!analyzer_->ready()) {
            GTEST_SKIP() << "the analyzer simulator did not start";
        }
    }

    // Starts the station taking `tests` tests.
    pid_t LaunchStation(int tests) {
        const std::string count = std::to_string(tests);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("STATION_PORTS", ports_.path().c_str(), 1);
            ::setenv("QT_LOGGING_RULES",
                     "*.debug=false;breath.store.info=false;qervo.central.info=false", 1);
            ::execl(BREATH_PROBE_PATH, BREATH_PROBE_PATH, station_.path().c_str(),
                    cards_.path().c_str(), count.c_str(), nullptr);
            ::_exit(127);
        }
        return pid;
    }

    // The station's exit code once it ended (90 s at most, then killed).
    static int WaitForStation(pid_t pid) {
        int status = 0;
        for (int wait = 0; wait < 900; ++wait) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    std::string DataPath() const {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        return BreathYearlyPath(station_.path(), local.tm_year + 1900);
    }

    // "ID time card level" of each of the station's tests in the database, in order of arrival.
    std::vector<std::string> ArrivedTests() {
        const PgResult rows = Admin(
            "SELECT subject_id || ' ' || extract(epoch FROM test_time)::bigint || ' ' ||"
            " coalesce(encode(card_serial, 'hex'), '-') || ' ' || coalesce(fast_level::text, '-')"
            " FROM qervo.test WHERE station = 'breath1' ORDER BY arrival");
        std::vector<std::string> tests;
        for (std::size_t row = 0; row < rows.rows.size(); ++row) {
            tests.push_back(rows.Text(row, 0));
        }
        return tests;
    }

    // The file's tests as the database keys them: a test is its station, time
    // (to the second) and subject, so a record with the key of an earlier one
    // (a probe restarted after a kill tests the same subject within the same
    // second) is that test sent again, kept once.
    static std::vector<std::string> FileTests(const BreathTestArray& records) {
        std::vector<std::string> tests;
        std::set<std::pair<std::string, std::int64_t>> keys;
        for (const BreathTestRecord& record : records) {
            if (!keys.emplace(std::string(record.id), record.testTime).second) {
                continue;
            }
            char card[9];
            std::snprintf(card, sizeof card, "%02x%02x%02x%02x", record.cardSerial[0],
                          record.cardSerial[1], record.cardSerial[2], record.cardSerial[3]);
            tests.push_back(std::string(record.id) + " " + std::to_string(record.testTime) + " " +
                            card + " " +
                            (record.mode == kBreathFastMode ? std::to_string(record.level) : "-"));
        }
        return tests;
    }

    ScratchFolder station_;
    ScratchFolder ports_;
    ScratchFolder cardsScratch_;
    CardFolder cards_{cardsScratch_.path()};
    std::unique_ptr<BreathAnalyzerProgram> analyzer_;
};

TEST_F(BreathShippingTest, EveryTestArrivesWithItsPhotoAndCardSerial) {
    ASSERT_EQ(WaitForStation(LaunchStation(4)), 0);
    BreathTestArray records;
    ASSERT_TRUE(ReadBreathFile(DataPath(), records).ok());
    ASSERT_EQ(records.size(), 4u);
    EXPECT_THAT(ArrivedTests(), ElementsAreArray(FileTests(records)));
    const PgResult shipped = Admin(
        "SELECT station_kind, encode(card_serial, 'hex'), photo_flag,"
        " substr(photo, 1, 2) = '\\xffd8'::bytea, unit_code FROM qervo.test"
        " WHERE station = 'breath1' ORDER BY arrival");
    ASSERT_EQ(shipped.rows.size(), 4u);
    for (std::size_t row = 0; row < shipped.rows.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(shipped.Text(row, 0), "1") << "a Breath test";
        EXPECT_EQ(shipped.Text(row, 1), "11223344");
        EXPECT_EQ(shipped.Text(row, 2), "t");
        EXPECT_EQ(shipped.Text(row, 3), "t") << "the station's bitmap arrives as a JPEG";
        EXPECT_EQ(shipped.Text(row, 4), std::to_string(records[row].unitCode));
    }
}

TEST_F(BreathShippingTest, KilledAtRandomMomentsTheDatabaseEndsHoldingExactlyTheFile) {
#ifdef STATION_SANITIZED
    GTEST_SKIP() << "dozens of station starts under the sanitizers take minutes";
#endif
    std::mt19937 random(35);
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        // A start takes some 200 ms; then a test every few hundred ms, each shipped.
        const pid_t pid = LaunchStation(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 1200));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(WaitForStation(LaunchStation(0)), 0);

    BreathTestArray records;
    ASSERT_TRUE(ReadBreathFile(DataPath(), records).ok());
    EXPECT_GT(records.size(), 10u) << "the kills came before most rounds stored anything";
    EXPECT_THAT(ArrivedTests(), ElementsAreArray(FileTests(records)));
}

}  // namespace
