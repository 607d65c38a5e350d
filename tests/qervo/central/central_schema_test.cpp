// The central schema against a real PostgreSQL: migrations, the roles' rights
// and the retention of months.
#include <gmock/gmock.h>

#include "tests/qervo/central/central_database.h"

namespace {

using ::testing::HasSubstr;

// Drives the central schema through several PostgreSQL sessions. The administrator's session adds
// stations and viewers, then sessions opened under those roles run SQL, and the answers show what
// each role may do. A station's name and the login role behind it are separate strings, and both
// are given when the station is added. Store runs this statement with three parameters and fixed
// values for the rest, so two calls with the same station, time and ID offer the same test.
const char kStore[] =
    "SELECT qervo.store_test($1, $2, $3, 'NAME', 1::smallint, 0::smallint, 3::smallint,"
    " 0.07, 0.15, 0.2, false, NULL)";

PgResult Store(PgSession& session, const std::string& station, const std::string& seconds,
               const std::string& id) {
    return session.Run(kStore, {PgParam::Text(station), PgParam::Text(seconds), PgParam::Text(id)});
}

using CentralSchemaTest = CentralDatabaseTest;

TEST_F(CentralSchemaTest, MigrationsApplyOnceAndASecondRunFindsNothingToDo) {
    // Without this, an empty list of migrations would let the comparison of counts below succeed
    // as 0 equals 0.
    EXPECT_FALSE(MigrationNames().empty());
    const SchemaOutcome again = Migrate(*admin_);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.done.empty());
    // The table must hold as many rows as there are names, so a migration recorded twice would
    // show here as well.
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.migration").Text(0, 0),
              std::to_string(MigrationNames().size()));
    // pg_class marks a partitioned table with relkind p; an ordinary table would give r and have
    // no month partitions to drop.
    EXPECT_EQ(Admin("SELECT relkind FROM pg_class WHERE oid = 'qervo.test'::regclass").Text(0, 0),
              "p");
}

TEST_F(CentralSchemaTest, AStationStoresOnlyAsItselfAndReadsBackOnlyItsLastTest) {
    // Names travel as values: quotes and semicolons in them change no statement.
    const std::string odd = "gate'); DROP TABLE qervo.test; --";
    ASSERT_TRUE(AddStation(*admin_, "gate1", "station_one").ok);
    ASSERT_TRUE(AddStation(*admin_, odd, "station \"two\"").ok);
    ASSERT_TRUE(AddViewer(*admin_, "viewer").ok);

    PgSession one(server_->Connection("station_one"));
    ASSERT_TRUE(one.connected()) << one.error();
    EXPECT_EQ(Store(one, "gate1", "1767225600", "A1").Text(0, 0), "t");
    EXPECT_EQ(Store(one, "gate1", "1767225600", "A1").Text(0, 0), "f") << "a resend stores nothing";
    // Time and ID both differ from A1, so this is a new test, and being 100 seconds later it
    // becomes the station's last.
    EXPECT_EQ(Store(one, "gate1", "1767225700", "A2").Text(0, 0), "t");
    PgSession two(server_->Connection("station \"two\""));
    ASSERT_TRUE(two.connected()) << two.error();
    EXPECT_EQ(Store(two, odd, "1767225800", "B1").Text(0, 0), "t");

    const PgResult last = one.Run("SELECT * FROM qervo.station_last_test('gate1')");
    ASSERT_TRUE(last.ok) << last.error;
    EXPECT_EQ(last.Text(0, 0), "1767225700");
    EXPECT_EQ(last.Text(0, 1), "A2");

    // Everything else is refused to a station.
    struct Refused {
        const char* what;
        std::string sql;
    };
    // These all run in station_one's session. The partition named below exists by now, as the
    // stored times fall in January 2026 (1767225600 is 1 January, 00:00 UTC). Dollar quotes carry
    // the odd name, whose single quote would end an ordinary literal.
    const Refused refused[] = {
        {"storing as another station",
         "SELECT qervo.store_test('x', 1, 'C', 'N', 0::smallint,"
         " 0::smallint, 0::smallint, 0, 0, 0, false, NULL)"},
        {"another station's last test", "SELECT * FROM qervo.station_last_test($$" + odd + "$$)"},
        {"reading tests", "SELECT count(*) FROM qervo.test"},
        {"reading a partition", "SELECT count(*) FROM qervo.test_y2026m01"},
        {"changing a test", "UPDATE qervo.test SET value = 0"},
        {"deleting tests", "DELETE FROM qervo.test"},
        {"inserting directly",
         "INSERT INTO qervo.test (station, test_time, subject_id, subject_name,"
         " mode, verdict, unit_code, low_threshold, high_threshold, value,"
         " photo_flag) VALUES ('gate1', now(), 'X', 'X', 0, 0, 0, 0, 0, 0, false)"},
        {"making partitions", "SELECT qervo.ensure_month(now())"},
        {"dropping months", "SELECT qervo.drop_months_before(now())"},
        {"claiming a station", "INSERT INTO qervo.station VALUES ('x', 'station_one')"},
    };
    for (const Refused& attempt : refused) {
        const PgResult answer = one.Run(attempt.sql);
        EXPECT_FALSE(answer.ok) << attempt.what;
        // A misspelt table or a syntax error would fail too, so the message must speak of denial
        // before the attempt counts as refused.
        EXPECT_THAT(answer.error, HasSubstr("denied")) << attempt.what;
    }

    // A viewer reads every station's tests, and stores nothing.
    PgSession viewer(server_->Connection("viewer"));
    // Ordering by time puts A1 and A2 first and B1 in row 2, the one that belongs to the oddly
    // named station.
    const PgResult seen =
        viewer.Run("SELECT station, subject_id FROM qervo.test ORDER BY test_time");
    ASSERT_TRUE(seen.ok) << seen.error;
    ASSERT_EQ(seen.rows.size(), 3u);
    EXPECT_EQ(seen.Text(2, 0), odd);
    EXPECT_FALSE(Store(viewer, "gate1", "1767225900", "V").ok);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test").Text(0, 0), "3");
}

TEST_F(CentralSchemaTest, TestsLandInMonthPartitionsAndRetentionDropsTheOldMonths) {
    ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
    // Three tests each in the current month, one month back, three months back (UTC).
    for (const char* back : {"0", "1", "3"}) {
        for (const char* id : {"A", "B", "C"}) {
            // Each time is one hour into its month: run in March 2026, the loop gives 1 March, 1
            // February and 1 December at 01:00. The IDs repeat from month to month but the times
            // differ, so nine tests are stored.
            Admin(std::string("SELECT qervo.store_test('gate1', extract(epoch FROM"
                              " date_trunc('month', now()) - interval '") +
                  back + " months' + interval '1 hour')::bigint, '" + id +
                  "', 'N', 0::smallint, 1::smallint, 0::smallint, 0, 0, 0, false, NULL)");
        }
    }
    // pg_inherits has a row for each partition of the parent. The month two back got no tests, so
    // it must not have a partition either.
    const char kPartitions[] =
        "SELECT count(*) FROM pg_inherits WHERE inhparent = 'qervo.test'::regclass";
    EXPECT_EQ(Admin(kPartitions).Text(0, 0), "3");

    const SchemaOutcome kept = DropMonthsOlderThan(*admin_, 1);
    ASSERT_TRUE(kept.ok) << kept.error;
    ASSERT_EQ(kept.done.size(), 1u);
    // In March 2026 the month three back gives test_y2025m12. The expected name is built in UTC,
    // so the session's time zone cannot shift the month.
    EXPECT_EQ(
        Admin("SELECT to_char(date_trunc('month', now() AT TIME ZONE 'UTC') - interval '3 months',"
              " '\"test_y\"YYYY\"m\"MM')")
            .Text(0, 0),
        kept.done[0]);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test").Text(0, 0), "6");

    // Zero keeps the current month alone: the partition one month back goes, and 6 tests become 3.
    const SchemaOutcome current = DropMonthsOlderThan(*admin_, 0);
    ASSERT_TRUE(current.ok) << current.error;
    EXPECT_EQ(current.done.size(), 1u);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test").Text(0, 0), "3");
    EXPECT_FALSE(DropMonthsOlderThan(*admin_, -1).ok);
}

}  // namespace
