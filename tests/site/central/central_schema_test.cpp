// The central schema against a real PostgreSQL: migrations, the roles' rights
// and the retention of months.
#include <gmock/gmock.h>

#include <cstring>
#include <map>

#include "tests/site/central/central_database.h"

namespace {

using ::testing::HasSubstr;

// Runs the schema's functions and tables through real sessions and checks both the answers and
// what is left in the database. The fixture has already migrated a private server, so each test
// starts by adding the stations it needs, each tied to a database role. Rights are tested by
// connecting as those roles, while the admin session prepares data and counts rows and partitions.
// Tests with fixed times set the store clock first, because the store functions judge a test's
// time against it. Refusals are checked together with their counts, to show that a refused call
// leaves nothing behind.
const char kStore[] =
    "SELECT qervo.store_test($1, $2, $3, 'NAME', 1::smallint, 0::smallint, 3::smallint,"
    " 0.07, 0.15, 0.2, false, NULL)";

// Only station, time and ID vary; the rest of the record is fixed in kStore. The single answer is
// "t" for a stored test and "f" for one that was there already.
PgResult Store(PgSession& session, const std::string& station, const std::string& seconds,
               const std::string& id) {
    return session.Run(kStore, {PgParam::Text(station), PgParam::Text(seconds), PgParam::Text(id)});
}

using CentralSchemaTest = CentralDatabaseTest;

TEST_F(CentralSchemaTest, MigrationsApplyOnceAndASecondRunFindsNothingToDo) {
    EXPECT_FALSE(MigrationNames().empty());
    // SetUp has migrated once, so this is the second run and must report no step as done.
    const SchemaOutcome again = Migrate(*admin_);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_TRUE(again.done.empty());
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.migration").Text(0, 0),
              std::to_string(MigrationNames().size()));
    // In pg_class the kind "p" is a partitioned table; an ordinary one would be "r".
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
    // 1767225600 is 2026-01-01 00:00:00 UTC, so the tests stored here fall in the partition
    // test_y2026m01, which is read further down.
    EXPECT_EQ(Store(one, "gate1", "1767225600", "A1").Text(0, 0), "t");
    EXPECT_EQ(Store(one, "gate1", "1767225600", "A1").Text(0, 0), "f") << "a resend stores nothing";
    EXPECT_EQ(Store(one, "gate1", "1767225700", "A2").Text(0, 0), "t");
    // The role name itself contains double quotes, so both AddStation and the connection have to
    // carry them through unchanged.
    PgSession two(server_->Connection("station \"two\""));
    ASSERT_TRUE(two.connected()) << two.error();
    EXPECT_EQ(Store(two, odd, "1767225800", "B1").Text(0, 0), "t");

    const PgResult last = one.Run("SELECT * FROM qervo.station_last_test('gate1')");
    ASSERT_TRUE(last.ok) << last.error;
    // Of A1 and A2 the later one is returned. B1 is later still but belongs to the other station.
    EXPECT_EQ(last.Text(0, 0), "1767225700");
    EXPECT_EQ(last.Text(0, 1), "A2");

    // Everything else is refused to a station.
    struct Refused {
        const char* what;
        std::string sql;
    };
    // Each statement is meant to fail on rights alone, so what it names has to exist: the
    // partition was made by the stores above. The odd station name stands between dollar signs
    // because its single quote would end an ordinary literal.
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
        // The wording matters as much as the failure: a typing error in the SQL would also fail,
        // but not with "denied".
        EXPECT_THAT(answer.error, HasSubstr("denied")) << attempt.what;
    }

    // A viewer reads every station's tests, and stores nothing.
    PgSession viewer(server_->Connection("viewer"));
    const PgResult seen =
        viewer.Run("SELECT station, subject_id FROM qervo.test ORDER BY test_time");
    ASSERT_TRUE(seen.ok) << seen.error;
    // A1, A2 and B1: the resend of A1 added no row. The check has to stop the test, as row 2 is
    // read next.
    ASSERT_EQ(seen.rows.size(), 3u);
    EXPECT_EQ(seen.Text(2, 0), odd);
    EXPECT_FALSE(Store(viewer, "gate1", "1767225900", "V").ok);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test").Text(0, 0), "3");
}

TEST_F(CentralSchemaTest, TestsLandInMonthPartitionsAndRetentionDropsTheOldMonths) {
    // Ties gate1 to the admin's own role, so the admin session can store tests for it without a
    // second connection.
    ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
    // Three tests each in the current month, one month back, three months back (UTC).
    for (const char* back : {"0", "1", "3"}) {
        for (const char* id : {"A", "B", "C"}) {
            Admin(std::string("SELECT qervo.store_test('gate1', extract(epoch FROM"
                              " date_trunc('month', now()) - interval '") +
                  back + " months' + interval '1 hour')::bigint, '" + id +
                  "', 'N', 0::smallint, 1::smallint, 0::smallint, 0, 0, 0, false, NULL)");
        }
    }
    // Leaves out the partition for results without an analysis time, so the count is of months
    // only.
    const char kPartitions[] =
        "SELECT count(*) FROM pg_inherits WHERE inhparent = 'qervo.test'::regclass"
        " AND inhrelid <> 'qervo.test_untimed'::regclass";
    EXPECT_EQ(Admin(kPartitions).Text(0, 0), "3");

    // Keeping one month besides the current one drops the month three back, and its three tests
    // with it: nine become six.
    const SchemaOutcome kept = DropMonthsOlderThan(*admin_, 1);
    ASSERT_TRUE(kept.ok) << kept.error;
    ASSERT_EQ(kept.done.size(), 1u);
    // Builds the expected partition name, such as test_y2026m03 in June 2026. The double quotes
    // keep the letters in the pattern from being read as date fields, and the month is taken in
    // UTC like the partitions.
    EXPECT_EQ(
        Admin("SELECT to_char(date_trunc('month', now() AT TIME ZONE 'UTC') - interval '3 months',"
              " '\"test_y\"YYYY\"m\"MM')")
            .Text(0, 0),
        kept.done[0]);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test").Text(0, 0), "6");

    // Zero keeps just the current month, so the month before goes too and three tests remain. A
    // negative number is refused.
    const SchemaOutcome current = DropMonthsOlderThan(*admin_, 0);
    ASSERT_TRUE(current.ok) << current.error;
    EXPECT_EQ(current.done.size(), 1u);
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test").Text(0, 0), "3");
    EXPECT_FALSE(DropMonthsOlderThan(*admin_, -1).ok);
}

TEST_F(CentralSchemaTest, TheStoreFunctionRefusesWhatNoStationRecordHoldsWithItsReason) {
    ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
    SetStoreClock("2026-06-15 12:00:00");
    const long long now = 1781524800;  // the clock set above
    const char kPartitions[] =
        "SELECT count(*) FROM pg_inherits WHERE inhparent = 'qervo.test'::regclass";
    // Taken before the first store, so the later counts show exactly which partitions the cases
    // created.
    const std::string partitionsBefore = Admin(kPartitions).Text(0, 0);
    using Fields = std::map<std::string, std::string>;
    // A record that would be accepted as it stands. Each case changes only the fields it is about,
    // so a refusal can be put down to them.
    const Fields base{{"time", std::to_string(now)},
                      {"id", "A1"},
                      {"name", "Ann"},
                      {"mode", "1"},
                      {"verdict", "0"},
                      {"unit", "3"},
                      {"low", "0.07"},
                      {"high", "0.15"},
                      {"value", "0.2"},
                      {"flag", "false"}};
    struct Case {
        Fields change;
        std::string reason;  // empty: stored
    };
    // With the clock in June 2026 the accepted times start at 2025-01-01 and end a day after the
    // clock. The values 0 and 1 are the exception and mean that there is no analysis time. An ID
    // may have 10 characters and a name 20, so the cases sit on both sides of these limits where
    // they can.
    const Case cases[] = {
        {{{"time", "5000000000"}}, "later than a day past"},  // year 2128
        {{{"time", std::to_string(now + 2 * 86400)}}, "later than a day past"},
        {{{"time", "-62000000000"}}, "before 1970"},                             // year 5
        {{{"time", "1577836800"}}, "before the first of January of last year"},  // 2020
        {{{"time", "1735516800"}}, "before the first of January of last year"},  // 2024-12-30
        {{{"mode", "7"}}, "mode 7"},
        {{{"verdict", "-3"}}, "verdict -3"},
        {{{"unit", "99"}}, "unit code 99"},
        {{{"value", "NaN"}}, "not a number from"},
        {{{"high", "Infinity"}}, "not a number from"},
        {{{"value", "100000"}}, "not a number from"},
        {{{"id", std::string(100 * 1024, 'x')}}, "the ID has 102400 characters"},
        {{{"id", "ABCDEFGHIJK"}}, "the ID has 11 characters"},
        {{{"name", std::string(1 << 20, 'n')}}, "the name has 1048576 characters"},
        // Kept: a catch-up of last year's file, a clock a little ahead, the
        // longest ID and name, and results without an analysis time.
        {{{"time", "1735776000"}, {"id", "B1"}}, ""},  // 2025-01-02
        {{{"time", std::to_string(now + 12 * 3600)}, {"id", "B2"}}, ""},
        {{{"id", "ABCDEFGHIJ"}, {"name", std::string(20, 'n')}}, ""},
        {{{"time", "1"}, {"id", "U1"}}, ""},
        {{{"time", "0"}, {"id", "U0"}}, ""},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so no change carries over to the next one.
        Fields f = base;
        for (const auto& [name, value] : c.change) {
            f[name] = value;
        }
        const PgResult stored = admin_->Run(
            "SELECT qervo.store_test('gate1', $1, $2, $3, $4::smallint, $5::smallint,"
            " $6::smallint, $7::real, $8::real, $9::real, $10::boolean, NULL)",
            {PgParam::Text(f["time"]), PgParam::Text(f["id"]), PgParam::Text(f["name"]),
             PgParam::Text(f["mode"]), PgParam::Text(f["verdict"]), PgParam::Text(f["unit"]),
             PgParam::Text(f["low"]), PgParam::Text(f["high"]), PgParam::Text(f["value"]),
             PgParam::Text(f["flag"])});
        std::string what;
        for (const auto& [name, value] : c.change) {
            // Cut to 12 characters, or a failure would print the name of a million letters.
            what += name + "=" + value.substr(0, 12) + " ";
        }
        if (c.reason.empty()) {
            EXPECT_TRUE(stored.ok) << what << ": " << stored.error;
        } else {
            EXPECT_FALSE(stored.ok) << what;
            EXPECT_EQ(stored.sqlState, "QV001") << what << ": " << stored.error;
            EXPECT_THAT(stored.error, HasSubstr(c.reason)) << what;
            // The detail is made for batches and puts the test's place before the reason. A single
            // test is place 1, so the error "test refused: X" comes with the detail "1: X".
            EXPECT_EQ(stored.detail, "1: " + stored.error.substr(std::strlen("test refused: ")))
                << what;
        }
    }
    // The refused cases keep the ID A1 or carry an overlong one, so a refused test that was stored
    // after all would show up in this list.
    EXPECT_EQ(
        Admin("SELECT string_agg(subject_id, ' ' ORDER BY subject_id) FROM qervo.test").Text(0, 0),
        "ABCDEFGHIJ B1 B2 U0 U1");
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test_untimed").Text(0, 0), "2")
        << "results without an analysis time have a partition of their own";
    EXPECT_EQ(std::stoi(Admin(kPartitions).Text(0, 0)), std::stoi(partitionsBefore) + 2)
        << "a partition for January 2025 and June 2026, none for far-off months";

    // 500 far-off months in one call: refused at the first, nothing made.
    std::string times;
    std::string ids;
    std::string ones;
    std::string zeros;
    std::string flags;
    std::string photos;
    for (int month = 0; month < 500; ++month) {
        const std::string comma = month == 0 ? "" : ",";
        // 4102444800 is the start of 2100 and 2678400 seconds are 31 days. No month is longer than
        // that, so no two of the times share a month, and each would need a partition of its own.
        times += comma + std::to_string(4102444800LL + month * 2678400LL);  // from 2100 on
        ids += comma + "M" + std::to_string(month);
        ones += comma + "1";
        zeros += comma + "0";
        flags += comma + "false";
        photos += comma + "NULL";
    }
    // Writes a PostgreSQL array literal, such as {0,0,0}. A bare NULL inside the braces is a null
    // element, not the word, which is how the photos are left out.
    auto array = [](const std::string& elements) { return PgParam::Text("{" + elements + "}"); };
    // station, times, IDs, names, modes, verdicts, units, low, high, values, flags, photos
    const PgResult batch = admin_->Run(
        "SELECT qervo.store_tests('gate1', $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
        {array(times), array(ids), array(ids), array(ones), array(zeros), array(ones), array(ones),
         array(ones), array(ones), array(flags), array(photos)});
    EXPECT_FALSE(batch.ok);
    EXPECT_EQ(batch.sqlState, "QV001") << batch.error;
    // The lines are parted by newlines with none at the end, so 500 lines have 499 of them.
    EXPECT_EQ(std::count(batch.detail.begin(), batch.detail.end(), '\n'), 499)
        << "a line for each refused test";
    EXPECT_THAT(batch.detail, ::testing::StartsWith("1: test time 4102444800 is later than"));
    EXPECT_THAT(batch.detail, HasSubstr("\n500: test time "));
    EXPECT_EQ(std::stoi(Admin(kPartitions).Text(0, 0)), std::stoi(partitionsBefore) + 2);
}

}  // namespace

namespace {

// Three Breath tests as a Breath station sends them: a Fast "Hi" with its
// card, a Fast "Low" without one, a Normal value in g/l. `levels`, `units`
// and `cards` replace the columns for the refusal cases.
std::string BreathBatch(
    const std::string& levels = "ARRAY[2, 1, NULL]", const std::string& units = "ARRAY[1, 1, 2]",
    const std::string& cards = "ARRAY['\\x11223344'::bytea, NULL, '\\x55667788'::bytea]") {
    // Each argument is a column, and the same place in every array makes up one test. B1 occurs
    // twice but a hundred and twenty seconds apart, so these are two tests. The casts are needed
    // because a bare ARRAY[2, 1, NULL] is an integer array, which PostgreSQL doesn't turn into
    // smallint by itself when it looks for the function.
    return "SELECT qervo.store_breath_tests('breath1',"
           " ARRAY[1781524800, 1781524860, 1781524920]::bigint[], ARRAY['B1', 'B2', 'B1'],"
           " ARRAY['Ann', 'Bob', 'Ann'], ARRAY[0, 0, 1]::smallint[], " +
           levels + "::smallint[], " + units +
           "::smallint[], ARRAY[0.05, 0.05, 0.05]::real[], ARRAY[0.2, 0.2, 0.2]::real[],"
           " ARRAY[0.3, 0.1, 0.25]::real[], ARRAY[false, false, false],"
           " ARRAY[NULL, NULL, NULL]::bytea[], " +
           cards + ")";
}

}  // namespace

TEST_F(CentralSchemaTest, BreathTestsStoreOnceBesideQervoTestsWithKindCardAndLevel) {
    ASSERT_TRUE(AddStation(*admin_, "breath1", "station_breath").ok);
    ASSERT_TRUE(AddStation(*admin_, "gate1", "station_one").ok);
    // The first test of the batch is at exactly this time and the others one and two minutes
    // later, within the day that is allowed.
    SetStoreClock("2026-06-15 12:00:00");
    PgSession breath(server_->Connection("station_breath"));
    ASSERT_TRUE(breath.connected()) << breath.error();
    PgSession qervo(server_->Connection("station_one"));
    ASSERT_TRUE(qervo.connected()) << qervo.error();

    // Refused for good, with each refused test's place; nothing is stored.
    const std::pair<std::string, std::string> refusals[] = {
        {BreathBatch("ARRAY[3, 1, NULL]"), "1: Fast level 3 is not 0 to 2"},
        {BreathBatch("ARRAY[2, 1, 0]"), "3: a Normal test carries no Fast level"},
        {BreathBatch("ARRAY[2, 1, NULL]", "ARRAY[1, 3, 2]"), "2: Breath unit code 3 is not 0 to 2"},
        {BreathBatch("ARRAY[2, 1, NULL]", "ARRAY[1, 1, 2]",
                     "ARRAY['\\x1122334455'::bytea, NULL, NULL]"),
         "1: the card serial has 5 bytes, not 4"},
    };
    // Each batch has one bad test among good ones, and the number in the detail is its place
    // counted from 1. The count after the loop shows that the good ones weren't stored either.
    for (const auto& [sql, detail] : refusals) {
        const PgResult refused = breath.Run(sql);
        EXPECT_FALSE(refused.ok) << detail;
        EXPECT_EQ(refused.sqlState, "QV001") << refused.error;
        EXPECT_EQ(refused.detail, detail);
    }
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.test").Text(0, 0), "0");

    const PgResult stored = breath.Run(BreathBatch());
    ASSERT_TRUE(stored.ok) << stored.error;
    EXPECT_EQ(stored.Text(0, 0), "3");
    // The function answers with the number of tests it stored, so the same batch sent again gives
    // 0.
    EXPECT_EQ(breath.Run(BreathBatch()).Text(0, 0), "0") << "a resend stores nothing";
    EXPECT_EQ(Store(qervo, "gate1", "1781524800", "Q1").Text(0, 0), "t");
    // A Breath station stores only as itself.
    EXPECT_FALSE(qervo.Run(BreathBatch()).ok);

    // Unit codes are counted separately for each kind of station, so the join needs both columns.
    // Code 3 is refused for Breath but is mg/L for Qervo. Sorting by arrival puts the batch first
    // and Q1 last.
    const PgResult rows = Admin(
        "SELECT station, station_kind, subject_id, encode(card_serial, 'hex'), fast_level,"
        " verdict, u.name FROM qervo.test t JOIN qervo.unit_name u USING (station_kind, unit_code)"
        " ORDER BY arrival");
    ASSERT_EQ(rows.rows.size(), 4u);
    // An empty text stands for a null column, as with the missing card of B2 and the level of the
    // Normal test. The batch carries no verdict of its own: level 2 is stored with verdict 1,
    // level 1 and the Normal test with 0.
    const std::vector<std::vector<std::string>> expected = {
        {"breath1", "1", "B1", "11223344", "2", "1", "mg/l"},
        {"breath1", "1", "B2", "", "1", "0", "mg/l"},
        {"breath1", "1", "B1", "55667788", "", "0", "g/l"},
        {"gate1", "0", "Q1", "", "", "0", "mg/L"},
    };
    for (std::size_t row = 0; row < expected.size(); ++row) {
        for (std::size_t column = 0; column < expected[row].size(); ++column) {
            EXPECT_EQ(rows.Text(row, column), expected[row][column])
                << "row " << row << ", column " << column;
        }
    }
}
