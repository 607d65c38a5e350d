// A station shipping its tests to a real PostgreSQL: every test with its
// photo, catch-up at start, the database stopped and started again, the
// connection cut during a photo, and the station killed at random moments.
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "common/evidence/chain_head.h"
#include "common/evidence/chain_keeper.h"
#include "common/evidence/event_log.h"
#include "qervo/central/central_shipper.h"
#include "qervo/evidence/qervo_record_source.h"
#include "site/central/chain_audit.h"
#include "tests/qervo/central/shipping_station.h"
#include "tests/support/event_pump.h"
#include "tests/support/log_recorder.h"
#include "tests/support/qt_app.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// Runs a CentralShipper against a live server and compares what arrived with the station's own
// record file, in order. SetUp adds the station's role, writes its settings and loads the file; a
// test appends records to file_, and StartShipping reads the settings and starts the shipper on
// that file. WaitFor and Text look at the shipper's state, so they need StartShipping first. The
// tests keep pumping events while they wait for a state or a number of rows. For the cut
// connection a proxy thread stands between station and server, and for the kills the shipping runs
// in a separate process.
class ShippingTest : public CentralDatabaseTest {
  protected:
    void SetUp() override {
        CentralDatabaseTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before admin_ and server_ are used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        TestApp();
        SetStoreClock("2026-01-20 00:00:00");  // the tests' times are of early January 2026
        ASSERT_TRUE(AddStation(*admin_, "gate1", "station_gate1").ok);
        WriteCentralSettings(folder_, server_->Connection("station_gate1"));
        ASSERT_TRUE(file_.Load(StationDataPath(folder_)).ok());
    }

    void StartShipping() {
        // The settings are read at each start, so a test can rewrite CENTRAL.CFG beforehand, as
        // the one with the proxy does.
        const CentralSettings settings = LoadCentralSettings(folder_);
        ASSERT_TRUE(settings.configured) << settings.error;
        shipper_ = std::make_unique<CentralShipper>(settings, folder_);
        shipper_->Start(file_);
    }

    bool WaitFor(CentralState::Kind kind, int seconds = 20) {
        // Steps of 10 ms make 100 to a second: the default of 20 seconds is 2000 steps. It returns
        // as soon as the state matches.
        return PumpUntil(seconds * 100, 10, [&] { return shipper_->state().kind == kind; });
    }

    std::string Text() const { return CentralStatusText(shipper_->state()).toStdString(); }

    // The order matters: folder_ is built from scratch_ and file_ from folder_. Members are
    // destroyed in reverse, so shipper_ goes first, while the file it was started on still exists.
    ScratchFolder scratch_;
    ProgramFolder folder_{scratch_.path()};
    RecordFile file_{folder_};
    std::unique_ptr<CentralShipper> shipper_;
};

TEST_F(ShippingTest, ShipsEveryTestWithItsPhotoAndCatchesUpWhatArrivedWhileOff) {
    // The explicit length carries the string past its zero byte; built from the pointer alone it
    // would end there, and the test would not show that zeros survive.
    const std::string photo =
        std::string("\xFF\xD8 a JPEG of a face \0 with a zero", 32) + "\xFF\xD9";
    for (int n = 0; n < 3; ++n) {
        const TestRecord record = NumberedTest(n, n == 1);
        if (n == 1) {
            WritePhoto(folder_, record, photo);
        }
        file_.Append(record, false);
    }
    TestRecord lost = NumberedTest(3, true);  // the flag set, the photo gone, an ID the
    std::snprintf(lost.id, sizeof lost.id, "%s", "Q\"\\,{}");  // array literals must escape
    file_.Append(lost, false);
    // Four records are in the file before the start, so this first run has to work off a backlog.
    StartShipping();
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    EXPECT_EQ(Text(), "Central: up to date");
    file_.Append(NumberedTest(4), false);
    // The state may still read UpToDate from before this append, so the rows are counted instead:
    // four from the backlog and this one.
    ASSERT_TRUE(PumpUntil(2000, 10, [&] { return ArrivedTests(*admin_).size() == 5; }));
    EXPECT_THAT(ArrivedTests(*admin_), ElementsAreArray(FileTests(file_.records())));
    // The server compares the photo itself. Comparing with NULL yields NULL and not false, hence
    // the separate IS NULL column for tests without a photo. Rows come in order of arrival, so row
    // n is test n.
    const PgResult photos = admin_->Run(
        "SELECT subject_id, photo_flag, photo = $1, photo IS NULL, subject_name, value"
        " FROM qervo.test ORDER BY arrival",
        {PgParam::Bytes(photo)});
    ASSERT_TRUE(photos.ok) << photos.error;
    EXPECT_EQ(photos.Text(1, 2), "t") << "the photo arrives byte for byte";
    EXPECT_EQ(photos.Text(0, 3), "t");
    EXPECT_EQ(photos.Text(3, 1), "t");
    EXPECT_EQ(photos.Text(3, 3), "t") << "a missing photo is sent as none";
    EXPECT_EQ(photos.Text(2, 4), "Name 2");
    EXPECT_EQ(photos.Text(2, 5), "0.002");

    // Stored while the station's shipping was off, sent at the next start, once.
    shipper_.reset();
    for (int n = 5; n < 8; ++n) {
        file_.Append(NumberedTest(n), false);
    }
    StartShipping();
    // At least 8 ends the wait even if a test came twice; the exact comparison below then shows
    // the duplicate.
    ASSERT_TRUE(PumpUntil(2000, 10, [&] { return ArrivedTests(*admin_).size() >= 8; }));
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    EXPECT_THAT(ArrivedTests(*admin_), ElementsAreArray(FileTests(file_.records())));
}

TEST_F(ShippingTest, TheSignedChainArrivesWithTheBatchesAndTheAuditNamesARowTheSuperuserChanged) {
    // The keeper, the event log and the later check of the signature share this one key.
    std::shared_ptr<const StationKey> key(StationKey::Generate());
    ChainKeeper keeper(QervoRecordSource(), key, [] { return std::int64_t{kFirstTestTime}; });
    for (int n = 0; n < 3; ++n) {
        file_.Append(NumberedTest(n), false);
    }
    keeper.Follow(file_.path());  // chains the three records and signs the head
    // The head covering all three records must be finished before shipping starts, as the test
    // waits for a head with records = 3.
    keeper.WaitIdle();
    EventLog events(folder_.Under("Data/") + kEventLogName, key,
                    [] { return std::int64_t{kFirstTestTime}; });
    events.Note(EventKind::Start, "the station starts");
    events.Note(EventKind::Connected, "the analyzer answered");
    events.WaitIdle();
    StartShipping();
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    // The head is waited for by itself, so the test does not rely on UpToDate to cover it.
    ASSERT_TRUE(PumpUntil(2000, 10, [&] {
        return Admin("SELECT count(*) FROM qervo.chain_head WHERE records = 3").Text(0, 0) == "1";
    }));
    const PgResult kept =
        Admin("SELECT station, file, head FROM qervo.chain_head WHERE records = 3");
    EXPECT_EQ(kept.Text(0, 0), "gate1");
    EXPECT_EQ(kept.Text(0, 1), "QERVO_2026.DAT");
    std::string why;
    const std::optional<ChainHead> head = ParseHead(kept.Text(0, 2), why);
    ASSERT_TRUE(head.has_value()) << why;
    EXPECT_TRUE(head->SignedBy(key->publicKey()));
    // Even the administrator's session must fail to change or delete the kept chain, or the audit
    // would have nothing firm to compare the tests with.
    EXPECT_FALSE(admin_->Run("UPDATE qervo.chain_head SET records = 4").ok);
    EXPECT_FALSE(admin_->Run("DELETE FROM qervo.chain_head").ok);
    EXPECT_FALSE(admin_->Run("DELETE FROM qervo.chain_entry").ok);
    ASSERT_TRUE(PumpUntil(2000, 10, [&] {
        return Admin("SELECT count(*) FROM qervo.chain_entry WHERE file = 'EVENTS.LOG'")
                   .Text(0, 0) == "2";
    })) << "the audit trail arrives with the tests";

    // The audit checks signatures against the key registered for the station, so the public half
    // is set first.
    ASSERT_TRUE(SetStationKey(*admin_, "gate1", key->publicKey().Pem()).ok);
    ChainAuditOutcome audit = AuditChains(*admin_);
    ASSERT_TRUE(audit.ok) << audit.error;
    ASSERT_EQ(audit.stations.size(), 1u);
    EXPECT_EQ(audit.stations[0].finding, "");
    EXPECT_EQ(audit.stations[0].verifiedRecords, 3);
    EXPECT_EQ(
        Admin("SELECT verified_records FROM qervo.chain_check WHERE station = 'gate1'").Text(0, 0),
        "3");

    // The superuser's changes are named by their record.
    const struct {
        const char* change;
        // Null when the change cannot be taken back, which is why the deletion stands last in the
        // list.
        const char* undo;
        // Records count from 1 and IDs from 0, so S1 is record 2, one second after S0.
        const char* named;
    } changes[] = {
        {"UPDATE qervo.test SET value = 0.5 WHERE subject_id = 'S1'",
         "UPDATE qervo.test SET value = 0.001 WHERE subject_id = 'S1'",
         "record 2 of QERVO_2026.DAT (ID S1, 2026-01-01 00:00:01 UTC): its value differs"},
        {"UPDATE qervo.test SET subject_name = 'Someone' WHERE subject_id = 'S0'",
         "UPDATE qervo.test SET subject_name = 'Name 0' WHERE subject_id = 'S0'",
         "record 1 of QERVO_2026.DAT (ID S0, 2026-01-01 00:00:00 UTC): its name differs"},
        {"DELETE FROM qervo.test WHERE subject_id = 'S2'", nullptr,
         "record 3 of QERVO_2026.DAT (ID S2, 2026-01-01 00:00:02 UTC): its row is gone"},
    };
    // Each change is undone before the next, so a finding can only come from the change just made.
    for (const auto& change : changes) {
        Admin(change.change);
        audit = AuditChains(*admin_);
        ASSERT_EQ(audit.stations.size(), 1u);
        EXPECT_THAT(audit.stations[0].finding, StartsWith(change.named)) << change.change;
        EXPECT_FALSE(audit.AllVerified());
        // position gives 0 when the text is absent, so the stored finding must lack the ID that
        // the returned one carries.
        EXPECT_EQ(Admin("SELECT position('ID ' IN finding) FROM qervo.chain_check").Text(0, 0), "0")
            << "the page's copy names no subject";
        if (change.undo != nullptr) {
            Admin(change.undo);
        }
    }
}

TEST_F(ShippingTest, ATestTheDatabaseRefusesIsLoggedAndLeftWhileTheOthersArrive) {
    const LogRecorder log;
    for (int n = 0; n < 5; ++n) {
        TestRecord record = NumberedTest(n);
        if (n == 2) {
            record.unitCode = 99;  // a damaged record
        }
        if (n == 3) {
            // This adds 157,680,000 seconds, which is 1825 days, and replaces the time
            // NumberedTest gave.
            record.testTime = kFirstTestTime + 5 * 365 * 86400;  // a clock years ahead
        }
        file_.Append(record, false);
    }
    StartShipping();
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    // Test 4 arrives although 2 and 3 before it were refused, so a refusal does not hold up the
    // queue.
    EXPECT_THAT(ArrivedTests(*admin_),
                ElementsAreArray({FileTests(file_.records())[0], FileTests(file_.records())[1],
                                  FileTests(file_.records())[4]}));
    EXPECT_EQ(Text(), "Central: up to date, 2 refused (see the log)");
    EXPECT_TRUE(log.Contains("refuses the test of " + std::to_string(kFirstTestTime + 2) +
                             " ID S2 (unit code 99 is not 0 to 5)"))
        << log.text();
    // Stored after it, the next test goes on its own; the refused one is not sent again.
    file_.Append(NumberedTest(5), false);
    ASSERT_TRUE(PumpUntil(2000, 10, [&] { return ArrivedTests(*admin_).size() == 4; }));
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    // Still 2 after another test was shipped: a repeated refusal would have raised the count.
    EXPECT_EQ(shipper_->state().refusedTests, 2);
    EXPECT_TRUE(log.Contains("ID S3 (test time " +
                             std::to_string(kFirstTestTime + 5 * 365 * 86400) +
                             " is later than a day past the server's clock)"))
        << log.text();
}

TEST_F(ShippingTest, TestsStoredWhileTheDatabaseIsDownArriveOnceInOrderWhenItIsBack) {
    file_.Append(NumberedTest(0), false);
    StartShipping();
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();

    server_->Stop();
    for (int n = 1; n <= 12; ++n) {
        file_.Append(NumberedTest(n), false);
        // Pumping between the appends lets the shipper notice each test and run into the stopped
        // server while more are stored.
        PumpStep(20);
    }
    ASSERT_TRUE(PumpUntil(1000, 10, [&] { return shipper_->state().waiting == 12; }));
    ASSERT_TRUE(WaitFor(CentralState::Kind::Unreachable)) << Text();
    EXPECT_THAT(Text(), StartsWith("Central: cannot reach " + server_->socketFolder() + ": "));

    ASSERT_TRUE(server_->Start()) << server_->skipReason();
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    // Stopping the server ended the old administrator's session, so a new one is needed before any
    // query.
    admin_ = std::make_unique<PgSession>(server_->Connection());
    EXPECT_THAT(ArrivedTests(*admin_), ElementsAreArray(FileTests(file_.records())));
}

// Passes a Unix socket through to the server's, and cuts the first connection
// that has sent more than `cutAfter` bytes to the server.
class CuttingProxy {
  public:
    // The socket listens before the thread starts, so a station may connect as soon as the
    // constructor returns. Given a folder as host, libpq looks in it for .s.PGSQL. followed by the
    // port, so the proxy takes that name in its own folder.
    CuttingProxy(const std::string& folder, const std::string& serverFolder, std::size_t cutAfter)
        : cutAfter_(cutAfter) {
        listener_ = Listen(folder + "/.s.PGSQL.5432");
        serverPath_ = serverFolder + "/.s.PGSQL.5432";
        thread_ = std::thread([this] { Serve(); });
    }
    ~CuttingProxy() {
        // Both loops look at the flag at least every 50 ms when idle. The join comes before the
        // close because the thread still polls the listener.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int cuts() const { return cuts_; }

  private:
    static sockaddr_un Address(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a fixed field, 108 bytes on Linux, so the folders given to the proxy must
        // have short paths.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        return address;
    }
    static int Listen(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(path);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
        return fd;
    }
    // One connection at a time: the station opens one.
    void Serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept(listener_, nullptr, nullptr);
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(serverPath_);
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            // Returns when either end closes, a read or write fails, the cut is made or the proxy
            // stops; closing both sockets then tells station and server that the connection is
            // gone.
            Pass(client, server);
            ::close(client);
            ::close(server);
        }
    }
    void Pass(int client, int server) {
        // Counts one connection's bytes from the station only; the server's answers do not bring
        // the cut nearer.
        std::size_t sent = 0;
        char buffer[16384];
        while (!stop_) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(ends, 2, 50) <= 0) {
                continue;
            }
            // Side 0 is the station and side 1 the server, so 1 - side is the opposite end.
            for (int side = 0; side < 2; ++side) {
                // A hang-up or error counts as readable too: the read then gives 0 or less and
                // ends the loop, which would otherwise spin on a closed socket.
                if ((ends[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                const ssize_t got = ::read(ends[side].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    return;
                }
                if (side == 0) {
                    sent += static_cast<std::size_t>(got);
                    // Only the first connection to pass the limit is cut. With cutAfter at 1 MiB
                    // and a photo of 2 MiB the cut falls inside the photo, and the repeat goes
                    // through because cuts_ is 1 by then.
                    if (cuts_ == 0 && sent > cutAfter_) {
                        ++cuts_;  // the rest of this photo never reaches the server
                        return;
                    }
                }
                if (::write(ends[1 - side].fd, buffer, static_cast<std::size_t>(got)) != got) {
                    return;
                }
            }
        }
    }

    std::size_t cutAfter_;
    std::string serverPath_;
    int listener_ = -1;
    // Atomic because the test's thread sets stop_ and reads cuts_ while the serving thread uses
    // both.
    std::atomic<bool> stop_{false};
    std::atomic<int> cuts_{0};
    std::thread thread_;
};

// A server reached after a lost connection may lack tests another one
// confirmed (a standby promoted before it received them): here the newest
// rows go behind the station's back and its session ends.
TEST_F(ShippingTest, ConfirmedTestsTheServerLacksAfterALostConnectionAreSentAgain) {
    StartShipping();
    for (int n = 0; n < 10; ++n) {
        file_.Append(NumberedTest(n), false);
    }
    ASSERT_TRUE(PumpUntil(2000, 10, [&] { return ArrivedTests(*admin_).size() == 10; }));
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    // Six of the ten rows stay. The station was already told that the deleted four were stored.
    Admin("DELETE FROM qervo.test WHERE subject_id IN ('S6', 'S7', 'S8', 'S9')");
    // Ending the session forces a new connection, the point at which the station has to find out
    // what the server lacks.
    Admin(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
        " WHERE usename = 'station_gate1'");

    file_.Append(NumberedTest(10), false);
    // Six left, four sent again and the new one make 11. The comparison below also wants S6 to S9
    // ahead of S10.
    ASSERT_TRUE(PumpUntil(2000, 10, [&] { return ArrivedTests(*admin_).size() == 11; }))
        << ArrivedTests(*admin_).size() << " tests; " << Text();
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    EXPECT_THAT(ArrivedTests(*admin_), ElementsAreArray(FileTests(file_.records())));
}

TEST_F(ShippingTest, AConnectionCutDuringAPhotoIsSentAgainWholeAndOnce) {
    ScratchFolder proxyFolder;
    std::string photo(2 * 1024 * 1024, '\0');
    // A fixed seed gives the same bytes in every run, zeros among them.
    std::mt19937 random(26);
    for (char& byte : photo) {
        byte = static_cast<char>(random());
    }
    const TestRecord record = NumberedTest(0, true);
    WritePhoto(folder_, record, photo);
    file_.Append(record, false);
    file_.Append(NumberedTest(1), false);
    // The scratch path's last character, its trailing slash, is dropped, so the proxy's socket
    // path and the host in the settings are built from the same text.
    const std::string path = proxyFolder.path().substr(0, proxyFolder.path().size() - 1);
    CuttingProxy proxy(path, server_->socketFolder(), 1024 * 1024);
    // Replaces the settings from SetUp, so the station reaches the server only through the proxy.
    WriteCentralSettings(folder_, "host=" + path + " user=station_gate1 dbname=qervo");
    StartShipping();
    ASSERT_TRUE(WaitFor(CentralState::Kind::UpToDate)) << Text();
    // Without this the test could pass with no cut having happened.
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_THAT(ArrivedTests(*admin_), ElementsAreArray(FileTests(file_.records())));
    const PgResult stored =
        admin_->Run("SELECT count(*) FROM qervo.test WHERE photo = $1", {PgParam::Bytes(photo)});
    EXPECT_EQ(stored.Text(0, 0), "1");
}

TEST_F(ShippingTest, KilledAtRandomMomentsTheDatabaseEndsHoldingExactlyTheFile) {
#ifdef STATION_SANITIZED
    GTEST_SKIP() << "dozens of station starts under the sanitizers take minutes";
#endif
    const std::string probe = QCoreApplication::applicationDirPath().toStdString() + "/ship_probe";
    // The child only replaces itself with the probe. If that fails, _exit leaves with 127 without
    // running the exit handlers inherited from the test.
    auto launch = [&](const char* tests) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(probe.c_str(), probe.c_str(), folder_.path().c_str(), tests, nullptr);
            ::_exit(127);
        }
        return pid;
    };
    std::mt19937 random(2026);
    // Each round waits 50 to 349 ms before the kill, so with the times below some kills fall
    // before the first test is stored, some during storing or shipping and some after.
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        // A start takes some 100 ms; then 20 tests are stored within 60 ms and shipped.
        const pid_t pid = launch("20");
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 300));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // A last run that stores nothing and is not killed ships what the rounds left behind. It must
    // exit with 0 before the comparison means anything.
    const pid_t last = launch("0");
    int status = 0;
    ::waitpid(last, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The records come from disk, as the probe processes wrote them and this process's file_ was
    // loaded before that.
    RecordArray records;
    ASSERT_TRUE(ReadDataFile(StationDataPath(folder_), records).ok());
    // A round stores at most 20, so more than 20 records means that at least two rounds got to
    // store some.
    EXPECT_GT(records.size(), 20u) << "the kills came before most rounds stored anything";
    EXPECT_THAT(ArrivedTests(*admin_), ElementsAreArray(FileTests(records)));
}

}  // namespace
