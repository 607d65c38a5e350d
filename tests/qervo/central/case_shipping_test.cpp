// The testing programme's case log shipped to a real PostgreSQL: every entry
// once under its number, the cases and checks as the page reads them, and a
// server that lacks entries (a standby promoted) caught up from its own count.
#include <gmock/gmock.h>

#include <memory>

#include "common/programme/programme.h"
#include "qervo/central/central_shipper.h"
#include "tests/qervo/central/shipping_station.h"
#include "tests/support/event_pump.h"
#include "tests/support/qt_app.h"

namespace {

constexpr std::time_t kScreening = kFirstTestTime + 3600;
const std::string kDevice = "USB 0001A2B3 (i7)";

class CaseShippingTest : public CentralDatabaseTest {
  protected:
    void SetUp() override {
        CentralDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        TestApp();
        ASSERT_TRUE(AddStation(*admin_, "gate1", "station_gate1").ok);
        WriteCentralSettings(folder_, server_->Connection("station_gate1"));
        ASSERT_TRUE(file_.Load(StationDataPath(folder_)).ok());
        programme_ =
            std::make_unique<Programme>(ProgrammeSettings{}, 0.02, [this] { return now_; });
        ASSERT_TRUE(programme_->Open(folder_.Under("Data/") + kCaseLogName).ok());
    }

    void StartShipping() {
        const CentralSettings settings = LoadCentralSettings(folder_);
        ASSERT_TRUE(settings.configured) << settings.error;
        shipper_ = std::make_unique<CentralShipper>(settings, folder_);
        shipper_->Start(file_);
        shipper_->CaseLogGrew(programme_->log().path(), programme_->log().entries().size());
        programme_->SetAppendListener([this](std::size_t entries) {
            shipper_->CaseLogGrew(programme_->log().path(), entries);
        });
    }

    int EntriesAtServer() {
        return std::stoi(Admin("SELECT count(*) FROM qervo.case_entry").Text(0, 0));
    }
    bool ServerHolds(int entries) {
        return PumpUntil(2000, 10, [&] { return EntriesAtServer() == entries; });
    }

    void Screen(const std::string& id, double value) {
        ProgrammeReading reading;
        reading.subjectId = id;
        reading.time = now_;
        reading.value = value;
        char shown[24];
        std::snprintf(shown, sizeof shown, "%.3f %%BAC", value);
        reading.shown = shown;
        reading.device = kDevice;
        programme_->RecordTest(reading);
    }

    std::time_t now_ = kScreening;
    ScratchFolder scratch_;
    ProgramFolder folder_{scratch_.path()};
    RecordFile file_{folder_};
    std::unique_ptr<Programme> programme_;
    std::unique_ptr<CentralShipper> shipper_;
};

TEST_F(CaseShippingTest, EveryEntryArrivesOnceAndALaggingServerIsCaughtUp) {
    // Logged before the shipping starts: a check, a case and its confirmation.
    programme_->RecordCheck({kDevice, 0.100, "LOT-42", kScreening + 86400, 0.101});
    Screen("H-7", 0.045);
    now_ += 16 * 60;
    Screen("H-7", 0.041);
    StartShipping();
    ASSERT_TRUE(ServerHolds(3));

    // Logged while it runs: a second case, refused with a remark the array
    // literal must escape.
    Screen("K\"\\,{}", 0.030);
    ASSERT_TRUE(programme_->RecordRefusal("K\"\\,{}", "said \"no\", left").ok());
    ASSERT_TRUE(ServerHolds(5));
    const PgResult cases = Admin(
        "SELECT case_number, subject_id, device, screening_reading, confirmation_reading,"
        " outcome, remarks, extract(epoch FROM wait_ends)::bigint"
        " FROM qervo.programme_case WHERE station = 'gate1' ORDER BY case_number");
    ASSERT_EQ(cases.rows.size(), 2u);
    EXPECT_EQ(cases.Text(0, 1), "H-7");
    EXPECT_EQ(cases.Text(0, 2), kDevice);
    EXPECT_EQ(cases.Text(0, 3), "0.045 %BAC");
    EXPECT_EQ(cases.Text(0, 4), "0.041 %BAC");
    EXPECT_EQ(cases.Text(0, 5), "1");  // confirmed
    EXPECT_EQ(cases.Text(0, 7), std::to_string(kScreening + 15 * 60));
    EXPECT_EQ(cases.Text(1, 1), "K\"\\,{}");
    EXPECT_EQ(cases.Text(1, 5), "3");  // refused
    EXPECT_EQ(cases.Text(1, 6), "said \"no\", left");
    const PgResult check = Admin(
        "SELECT last_passed, measured, reference, lot FROM qervo.device_last_check"
        " WHERE station = 'gate1'");
    ASSERT_EQ(check.rows.size(), 1u);
    EXPECT_EQ(check.Text(0, 0), "t");
    EXPECT_EQ(check.Text(0, 3), "LOT-42");

    // A restart sends nothing twice.
    shipper_.reset();
    StartShipping();
    ASSERT_TRUE(
        PumpUntil(300, 10, [&] { return shipper_->state().kind == CentralState::Kind::UpToDate; }));
    EXPECT_EQ(EntriesAtServer(), 5);

    // A server that lacks the newest entries (a standby promoted before they
    // reached it) gets them again from its own count.
    shipper_.reset();
    Admin("DELETE FROM qervo.case_entry WHERE entry_number >= 3");
    StartShipping();
    ASSERT_TRUE(ServerHolds(5));
    EXPECT_EQ(Admin("SELECT string_agg(entry_number::text, ',' ORDER BY entry_number)"
                    " FROM qervo.case_entry")
                  .Text(0, 0),
              "0,1,2,3,4");

    // The analyzer's status as the station sees it.
    shipper_->ReportDeviceStatus(kDevice, kScreening + 30 * 86400, false, "Device checked");
    ASSERT_TRUE(PumpUntil(2000, 10, [&] {
        return Admin("SELECT count(*) FROM qervo.device_status").Text(0, 0) == "1";
    }));
    EXPECT_EQ(
        Admin("SELECT device, out_of_service, status_text FROM qervo.device_status").Text(0, 0),
        kDevice);
}

}  // namespace
