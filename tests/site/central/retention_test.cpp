// Retention by what a result is, against a real PostgreSQL: past one year a
// negative goes while a positive of the same month stays, a held negative
// stays, a month left empty is dropped, and the purge is logged for good.
#include <gmock/gmock.h>

#include "site/central/retention.h"
#include "tests/site/central/central_database.h"

namespace {

using ::testing::HasSubstr;
class RetentionTest : public CentralDatabaseTest {
  protected:
    // A Normal test in mg/L of `value` at `seconds` for subject `id`.
    void StoreTest(const std::string& id, const char* seconds, const char* value) {
        Admin(std::string("SELECT qervo.store_test('gate1', ") + seconds + ", '" + id +
              "', 'N', 1::smallint, 0::smallint, 3::smallint, 0.07, 0.15, " + value +
              ", false, NULL)");
    }
};

TEST_F(RetentionTest, PastAYearTheNegativeGoesThePositiveAndTheHeldStayAndThePurgeIsLogged) {
    ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
    SetStoreClock("2025-03-20 12:00:00");
    StoreTest("LONE", "1739181600", "0.0");       // February: a negative alone
    StoreTest("POSITIVE", "1740909600", "0.25");  // March, at or above 0.02 %BAC
    StoreTest("NEGATIVE", "1740996000", "0.01");  // March, below
    StoreTest("HELD", "1741082400", "0.0");       // held as a subject
    StoreTest("ONETEST", "1741168800", "0.0");    // held as one test
    ASSERT_TRUE(PlaceHold(*admin_, "HELD", "", "", "appeal 12").ok);
    const SchemaOutcome held = PlaceHold(*admin_, "ONETEST", "gate1", "1741168800", "court order");
    ASSERT_TRUE(held.ok) << held.error;
    SetStoreClock("2026-06-15 12:00:00");
    StoreTest("RECENT", "1778407200", "0.0");

    const SchemaOutcome purged = RetainByPolicy(*admin_);
    ASSERT_TRUE(purged.ok) << purged.error;
    ASSERT_EQ(purged.done.size(), 4u);
    EXPECT_EQ(purged.done[0], "negative 2 up to 2025-06-15 12:00:00 UTC");
    EXPECT_EQ(purged.done[1], "non-negative 0 up to 2021-06-15 12:00:00 UTC");
    EXPECT_EQ(purged.done[2], "device-check 0 up to 2024-06-15 12:00:00 UTC");
    EXPECT_THAT(purged.done[3], HasSubstr("partition 1 up to"));
    EXPECT_THAT(purged.done[3], HasSubstr("test_y2025m02"));

    EXPECT_EQ(
        Admin("SELECT string_agg(subject_id, ' ' ORDER BY test_time) FROM qervo.test").Text(0, 0),
        "POSITIVE HELD ONETEST RECENT");
    EXPECT_EQ(Admin("SELECT to_regclass('qervo.test_y2025m03') IS NOT NULL").Text(0, 0), "t");

    // Released, the hold no longer keeps the test; the log holds both runs.
    ASSERT_TRUE(ReleaseHold(*admin_, "1").ok);
    ASSERT_TRUE(RetainByPolicy(*admin_).ok);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test WHERE subject_id = 'HELD'").Text(0, 0), "0");
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.purge_log").Text(0, 0), "8");
    for (const char* change : {"UPDATE qervo.purge_log SET removed = 0",
                               "DELETE FROM qervo.purge_log", "TRUNCATE qervo.purge_log"}) {
        const PgResult refused = admin_->Run(change);
        EXPECT_FALSE(refused.ok) << change;
        EXPECT_THAT(refused.error, HasSubstr("kept as written")) << change;
    }
}

TEST_F(RetentionTest, PastTwoYearsADeviceCheckGoesTheCasesEntriesAndTheNewestEntryStay) {
    ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
    // The case log's entries: 0 an old check, 1 an old case opened, 2 a
    // recent check, 3 an old check that is the station's newest entry.
    const char* const entries[] = {
        "0, 5::smallint, 0, 1640000000",  // 2021-12-20: past two years
        "1, 1::smallint, 1, 1640000100",  // the case it opened stays
        "2, 5::smallint, 0, 1760000000",  // 2025-10-09: within two years
        "3, 5::smallint, 0, 1640000200",  // past them, but the station counts from it
    };
    for (const char* entry : entries) {
        Admin(std::string("INSERT INTO qervo.case_entry (station, entry_number, kind, "
                          "case_number, event_time, second_time, value, reference, "
                          "record_index, positive, mode, outcome, subject_id, reading, device, "
                          "remark) SELECT 'gate1', n, k, c, to_timestamp(t), to_timestamp(t), "
                          "0.05, 0.05, 0, false, 1::smallint, 0::smallint, '', '', 'COM5', '' "
                          "FROM (VALUES (") +
              entry + ")) AS e(n, k, c, t)");
    }
    ASSERT_EQ(Admin("SELECT count(*) FROM qervo.case_entry").Text(0, 0), "4");
    SetStoreClock("2026-06-15 12:00:00");

    const SchemaOutcome purged = RetainByPolicy(*admin_);
    ASSERT_TRUE(purged.ok) << purged.error;
    ASSERT_EQ(purged.done.size(), 4u);
    EXPECT_EQ(purged.done[2], "device-check 1 up to 2024-06-15 12:00:00 UTC");
    EXPECT_EQ(Admin("SELECT string_agg(entry_number::text, ' ' ORDER BY entry_number) "
                    "FROM qervo.case_entry")
                  .Text(0, 0),
              "1 2 3");
    EXPECT_EQ(Admin("SELECT qervo.station_case_entries('gate1')").Text(0, 0), "4");
}

TEST_F(RetentionTest, APolicyIsASettingPerClass) {
    const SchemaOutcome set = SetRetention(*admin_, "negative", "18 months");
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_EQ(Admin("SELECT keep FROM qervo.retention_policy WHERE class = 'negative'").Text(0, 0),
              "1 year 6 mons");
    EXPECT_FALSE(SetRetention(*admin_, "everything", "1 day").ok);
    EXPECT_FALSE(SetRetention(*admin_, "negative", "-1 day").ok);
    EXPECT_FALSE(ReleaseHold(*admin_, "99").ok);
}

}  // namespace
