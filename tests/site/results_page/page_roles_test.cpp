// The page's roles through HTTP: every route answers or refuses each role as
// it should, a supervisor's answers hold no reading, the one-time password
// against a clock the test sets, recovery codes, the administrator's account
// pages and their log, a person's history and the subject-access export.
#include <gmock/gmock.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>

#include "site/page_accounts/second_factor.h"
#include "tests/site/results_page/page_roles_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives the results service over HTTP as each role and checks both what it answers and what it
// leaves in the database. A test signs in through the fixture, sends the cookie with its requests,
// and where stored rows matter reads them through the admin's own database session. Roles that
// need a second factor enrol first, and one-time codes are computed for the service's clock at the
// moment of the call, so moving the clock changes which code is current. The first two tests need
// no service: one compares the code arithmetic with published vectors, the other upgrades a
// database server of its own.
TEST(Totp, GivesTheCodesOfTheStandardsTestVectors) {
    // RFC 6238's SHA-1 vectors, their last six digits.
    const std::string secret = "12345678901234567890";
    // 1111111109 and 1111111111 are two seconds apart but on either side of a step's edge
    // (37037037 * 30 = 1111111110), so their codes differ. 1234567890 checks that leading zeros
    // are kept, and 20000000000 no longer fits in 32 bits.
    const std::pair<std::int64_t, const char*> vectors[] = {
        {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
    };
    for (const auto& [time, code] : vectors) {
        EXPECT_EQ(TotpCode(secret, TotpStep(time)), code) << time;
    }
    // Twenty bytes are 160 bits, exactly 32 characters of five bits, so this secret needs no
    // padding.
    EXPECT_EQ(Base32("12345678901234567890"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    // The spaces must come out as %20 in the label and in the issuer alike; the colon between
    // issuer and account stays as it is.
    EXPECT_EQ(OtpauthUri("QERVO results", "a b", "12345678901234567890"),
              "otpauth://totp/QERVO%20results:a%20b?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
              "&issuer=QERVO%20results&algorithm=SHA1&digits=6&period=30");
}

// Stops the schema just before migration 010, stores an account with no role, then runs the
// remaining migrations. The old row must come out as a reviewer, yet the same insert must fail
// afterwards, so the role given to old rows may not stay behind as a column default. It needs its
// own server because the fixture's accounts are made with roles.
TEST(PageRolesUpgrade, AnAccountMadeBeforeRolesBecomesAReviewer) {
    PrivatePostgres server;
    if (!server.skipReason().empty()) {
        GTEST_SKIP() << "no private PostgreSQL: " << server.skipReason();
    }
    PgSession admin(server.Connection());
    ASSERT_TRUE(MigrateBefore(admin, "010").ok);
    // Nobody signs in with this hash, so it only has to be a value the table accepts.
    ASSERT_TRUE(admin
                    .Run("INSERT INTO qervo.page_account (name, password_hash)"
                         " VALUES ('old', 'pbkdf2-sha256$1$00$00')")
                    .ok);
    const SchemaOutcome upgraded = Migrate(admin);
    ASSERT_TRUE(upgraded.ok) << upgraded.error;
    EXPECT_EQ(admin.Run("SELECT role FROM qervo.page_account WHERE name = 'old'").Text(0, 0),
              "reviewer");
    EXPECT_FALSE(admin
                     .Run("INSERT INTO qervo.page_account (name, password_hash)"
                          " VALUES ('new', 'pbkdf2-sha256$1$00$00')")
                     .ok)
        << "a new account names its role";
}

// Sends each route once per role and once without a session, and compares the status alone. The
// sessions are shared by all the rows, so a row must not end a session or change an account: the
// two POST routes name an account that doesn't exist, and the admin's 404 shows the request got
// past the role check.
TEST_F(PageRolesTest, EveryRouteAnswersOrRefusesEachRoleAsItShould) {
    const std::map<std::string, std::string> cookies = CookiesOfEveryRole();
    for (const auto& [role, cookie] : cookies) {
        ASSERT_FALSE(cookie.empty()) << role;
    }
    // The time is that of A1's 0.200 test at gate1, 2026-01-06 10:00:00: one day and 36000 seconds
    // after the start of 5 January.
    const std::string photo =
        "/api/photo?station=gate1&test_time=" + std::to_string(kJan5 + 86400 + 36000) + "&id=A1";
    struct Route {
        const char* method;
        std::string path;
        int admin, reviewer, supervisor, auditor;
    };
    // A supervisor may list tests but not filter them by value: which rows come back for low=0.1
    // would tell the readings that the rows themselves leave out.
    const Route routes[] = {
        {"GET", "/api/me", 200, 200, 200, 200},
        {"GET", "/api/tests", 403, 200, 200, 200},
        {"GET", "/api/new?since=0", 403, 200, 200, 200},
        {"GET", "/api/tests?level=range&low=0.1", 403, 200, 403, 200},
        {"GET", "/api/summary", 403, 200, 403, 200},
        {"GET", "/api/chart.svg?from=2026-01-01&to=2026-01-31", 403, 200, 403, 200},
        {"GET", photo, 403, 200, 403, 200},
        {"GET", photo + "&size=thumb", 403, 200, 403, 200},
        {"GET", "/api/tests.csv", 403, 200, 403, 200},
        {"GET", "/api/person?id=A1", 403, 200, 200, 200},
        {"GET", "/api/person/export?id=A1", 403, 200, 403, 200},
        {"GET", "/api/devices", 403, 200, 200, 200},
        {"GET", "/api/report.pdf?from=2026-01-01&to=2026-01-31", 403, 200, 403, 200},
        {"GET", "/api/accounts", 200, 403, 403, 403},
        {"POST", "/api/accounts/disable?name=nobody", 404, 403, 403, 403},
        {"POST", "/api/accounts/reset?name=nobody", 404, 403, 403, 403},
        {"GET", "/api/log/access", 403, 403, 403, 200},
        {"GET", "/api/log/admin", 403, 403, 403, 200},
        {"GET", "/api/log/notify", 403, 403, 403, 200},
    };
    for (const Route& route : routes) {
        // The names must match the keys of CookiesOfEveryRole. One that doesn't, as "signed out"
        // on purpose, is sent without a cookie.
        const std::pair<const char*, int> expected[] = {{"admin", route.admin},
                                                        {"reviewer", route.reviewer},
                                                        {"supervisor", route.supervisor},
                                                        {"auditor", route.auditor},
                                                        {"signed out", 401}};
        for (const auto& [role, status] : expected) {
            httplib::Headers headers;
            if (cookies.count(role) > 0) {
                headers.emplace("Cookie", cookies.at(role));
            }
            const std::string path = route.path;
            // The form's fields go in the body, as the page posts them.
            const std::size_t query = path.find('?');
            // "/api/accounts/disable?name=nobody" is posted to "/api/accounts/disable" with the
            // body "name=nobody". A POST row therefore needs a '?': without one, query + 1 wraps
            // round to 0 and the whole path would be sent as the body.
            httplib::Result result =
                std::string(route.method) == "GET"
                    ? Client().Get(path, headers)
                    : Client().Post(path.substr(0, query), headers, path.substr(query + 1),
                                    "application/x-www-form-urlencoded");
            ASSERT_TRUE(result) << route.path;
            EXPECT_EQ(result->status, status) << role << " " << route.method << " " << route.path
                                              << ": " << result->body.substr(0, 200);
            // The status alone would not show a refusal that still carries data in its body.
            if (result->status == 403 || result->status == 401) {
                EXPECT_THAT(result->body, Not(HasSubstr("Ann"))) << role << " " << route.path;
            }
        }
    }
}

// Stores one Breath test straight through the database function, then asks for it as a reviewer
// and as a supervisor. The reviewer gets the card, the grade and its colour; the supervisor gets
// the same row reduced to its outcome.
TEST_F(PageRolesTest, ABreathTestsCardAndGradeReachOnlyThoseWhoSeeReadings) {
    // A Breath station's Fast level "Low", read from the card 11 22 33 44.
    ASSERT_TRUE(AddStation(*admin_, "breath1", "qervo_admin").ok);
    // Each argument is an array with one element per test. The card's backslash is escaped twice:
    // C++ turns the four into two, and PostgreSQL's array parser turns those into one, which
    // leaves \x11223344, the hex form of four bytes.
    const PgResult stored = admin_->Run(
        "SELECT qervo.store_breath_tests('breath1', '{1767700000}', '{K1}', '{Kim}', '{0}', '{1}',"
        " '{1}', '{0.2}', '{0.5}', '{0}', '{f}', '{NULL}', '{\"\\\\x11223344\"}')");
    ASSERT_TRUE(stored.ok) << stored.error;

    const std::string reviewer = EnrolAndSignIn("rex").cookie;
    const QJsonArray read = JsonOf(Get("/api/tests?kind=breath", reviewer))["rows"].toArray();
    // The kind filter has to leave out the fixture's own five tests.
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0]["kind"].toString(), "Breath");
    EXPECT_EQ(read[0]["card"].toString(), "11223344");
    EXPECT_EQ(read[0]["result"].toString(), "Low");
    EXPECT_EQ(read[0]["colour"].toString(), "low") << "a level Low is over the low threshold";
    const QJsonObject summary = JsonOf(Get("/api/summary?kind=breath", reviewer));
    EXPECT_EQ(summary["stations"].toArray()[0].toObject()["over_low"].toDouble(), 1.0);

    const std::string supervisor = SignInCookie("sue", kPassword);
    const httplib::Result outcomes = Get("/api/tests?kind=breath", supervisor);
    ASSERT_EQ(outcomes->status, 200);
    // Field names are looked for beside the values, because an empty "card" or "result" field
    // would already tell that a reading is held back.
    for (const char* reading : {"11223344", "card", "Low", "colour", "result"}) {
        EXPECT_THAT(outcomes->body, Not(HasSubstr(reading)));
    }
    const QJsonArray rows = JsonOf(outcomes)["rows"].toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["outcome"].toString(), "positive");
    EXPECT_EQ(rows[0]["kind"].toString(), "Breath");
}

// Compares a supervisor's answers with a reviewer's for the same five stored tests. The
// supervisor's bodies are searched as raw text, so a reading is found wherever in the JSON it
// turns up, and the outcomes must agree between the two roles.
TEST_F(PageRolesTest, ASupervisorSeesWhoWhereWhenAndTheOutcomeButNoReading) {
    const std::string supervisor = SignInCookie("sue", kPassword);
    const httplib::Result me = Get("/api/me", supervisor);
    EXPECT_EQ(JsonOf(me)["role"].toString(), "supervisor");
    EXPECT_EQ(JsonOf(me)["may"].toArray(), QJsonArray({"signed_in", "see_outcomes"}));

    for (const std::string path : {"/api/tests", "/api/new?since=0", "/api/person?id=A1"}) {
        const httplib::Result answer = Get(path, supervisor);
        ASSERT_EQ(answer->status, 200) << path;
        // The list mixes field names, units, values and mode names. A new field that shows a
        // reading to reviewers belongs here too.
        for (const char* reading : {"result", "mode", "colour", "photo", "mg/L", "0.200", "0.020",
                                    "value", "Normal", "Fast", "cases"}) {
            EXPECT_THAT(answer->body, Not(HasSubstr(reading))) << path;
        }
    }
    // Newest first: gate2 C3 FAIL, gate2 A1 PASS, gate1 A1 0.200, gate1 B2 0.100, gate1 A1 0.020.
    std::vector<std::string> outcomes;
    for (const QJsonValue row : JsonOf(Get("/api/tests", supervisor))["rows"].toArray()) {
        outcomes.push_back((row["id"].toString() + " " + row["outcome"].toString()).toStdString());
    }
    // FAIL, 0.200 and 0.100 become positive, PASS and 0.020 negative. A1 appears three times with
    // different outcomes, so the order of the rows counts.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"C3 positive", "A1 negative", "A1 positive",
                                                  "B2 positive", "A1 negative"}));

    // A reviewer's rows hold the readings and the same outcomes.
    const std::string reviewer = EnrolAndSignIn("rex").cookie;
    const QJsonArray rows = JsonOf(Get("/api/tests", reviewer))["rows"].toArray();
    ASSERT_EQ(rows.size(), 5);
    // Row 2 is A1's 0.200 at gate1, the third in the supervisor's list above.
    EXPECT_EQ(rows[2]["result"].toString(), "0.200 mg/L");
    EXPECT_EQ(rows[2]["outcome"].toString(), "positive");
}

// Adds an opening entry to gate1's case log for a test that is already stored, and expects that
// test's outcome to change from positive to awaiting confirmation for the supervisor. The case
// itself, with its reading, goes only to the reviewer.
TEST_F(PageRolesTest, APositiveTheProgrammeHoldsOpenAwaitsConfirmation) {
    // gate1's case log: A1's 0.200 opened a case that no confirmation has ended.
    const long long screening = kJan5 + 86400 + 36000;
    // The entry carries the station, subject and time of A1's 0.200 test. The second time is 10:15
    // and the reference 10:30, a time held as a double here, whereas the device check in the
    // report's test puts a measured value in the same field.
    CaseEntryRow opened;
    opened.caseNumber = 1;
    opened.time = screening;
    opened.secondTime = screening + 900;
    opened.reference = static_cast<double>(screening + 1800);
    opened.positive = true;
    opened.subjectId = "A1";
    opened.reading = "0.200 mg/L";
    StoreCaseEntries("gate1", 0, {opened});
    const std::string supervisor = SignInCookie("sue", kPassword);
    std::vector<std::string> outcomes;
    for (const QJsonValue row : JsonOf(Get("/api/person?id=A1", supervisor))["rows"].toArray()) {
        outcomes.push_back(row["outcome"].toString().toStdString());
    }
    // A1's three tests, newest first: only the middle one, the 0.200, has the open case. Without
    // it that row reads positive, as in the test before.
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"negative", "awaiting confirmation", "negative"}));

    // The person's case: for those who see readings, in the history and the export.
    const std::string reviewer = EnrolAndSignIn("rex").cookie;
    const QJsonArray cases = JsonOf(Get("/api/person?id=A1", reviewer))["cases"].toArray();
    ASSERT_EQ(cases.size(), 1);
    EXPECT_EQ(cases[0]["opened"].toString(), "2026-01-06 10:00:00");
    EXPECT_EQ(cases[0]["state"].toString(), "awaiting confirmation");
    EXPECT_THAT(cases[0]["detail"].toString().toStdString(), HasSubstr("screening 0.200 mg/L"));
    EXPECT_EQ(JsonOf(Get("/api/person/export?id=A1", reviewer))["cases"].toArray().size(), 1);
    const httplib::Result supervised = Get("/api/person?id=A1", supervisor);
    EXPECT_THAT(supervised->body, Not(HasSubstr("screening")));
    // The key itself must be missing: an empty list would still tell a supervisor that cases are
    // kept from them.
    EXPECT_FALSE(JsonOf(supervised).contains("cases"));
}

// Walks the service's clock forward by hand, so each code's step is known exactly. Counted from
// the start, the codes taken are those of steps 0, 1, 3 and 9, each later than the last. Recovery
// codes follow, and then what the database holds of them and of the secret.
TEST_F(PageRolesTest, AOneTimeCodeIsTakenOnceWithinOneStepAndARecoveryCodeOnce) {
    const std::int64_t start = kJan5 + 600;  // the start of a step
    SetClock(start);
    // No code yet: the reviewer enrols, and the first code signs in.
    const Enrolled enrolled = EnrolAndSignIn("rex");
    ASSERT_FALSE(enrolled.cookie.empty());
    ASSERT_EQ(enrolled.recoveryCodes.size(), static_cast<std::size_t>(kRecoveryCodes));
    EXPECT_EQ(Get("/api/me", enrolled.cookie)->status, 200);
    // Enrolled, the password alone asks for the code.
    const httplib::Result without = SignInWith("rex", kPassword, "");
    EXPECT_EQ(without->status, 401);
    EXPECT_TRUE(JsonOf(without)["need_code"].toBool());
    EXPECT_FALSE(JsonOf(without).contains("enrol"));

    // The clock hasn't moved since the enrolment, so this is the very code that EnrolAndSignIn
    // used up.
    const std::string firstCode = CodeNow(enrolled.secret);
    EXPECT_EQ(SignInWith("rex", kPassword, firstCode)->status, 401) << "the code already used";
    SetClock(start + 30);
    // One step late is within the allowed distance, so only its earlier use can refuse this code.
    EXPECT_EQ(SignInWith("rex", kPassword, firstCode)->status, 401) << "still the used step's";
    const std::string next = CodeNow(enrolled.secret);
    EXPECT_EQ(SignInWith("rex", kPassword, next)->status, 200) << "the next step's code";
    // The clock is now at step 4. The code two steps back, of step 2, is newer than the last one
    // taken, so only its distance refuses it; the code of step 3 is near enough.
    SetClock(start + 120);
    EXPECT_EQ(SignInWith("rex", kPassword, CodeNow(enrolled.secret, -2))->status, 401)
        << "a code of two steps ago";
    EXPECT_EQ(SignInWith("rex", kPassword, CodeNow(enrolled.secret, -1))->status, 200)
        << "a code of the step before (a phone's clock a little behind)";
    // Step 8, with the code of step 9. The clock jumps ahead so that the codes taken above can't
    // get in the way.
    SetClock(start + 240);
    EXPECT_EQ(SignInWith("rex", kPassword, CodeNow(enrolled.secret, +1))->status, 200)
        << "a code of the step after";
    EXPECT_EQ(SignInWith("rex", "a wrong pass phrase", CodeNow(enrolled.secret))->status, 401)
        << "a code with the wrong password";

    // The refusals so far are near the throttle's count, tested elsewhere.
    Admin("DELETE FROM qervo.page_login_failure");
    // A recovery code, typed in lower case without its dashes, works once.
    std::string typed;
    // A recovery code is expected to match without regard to case or dashes, as a person might
    // type it.
    for (const char c : enrolled.recoveryCodes[3]) {
        if (c != '-') {
            typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_EQ(SignInWith("rex", kPassword, typed)->status, 200);
    // The same code as it was handed out: writing it differently must not make it count as a new
    // one.
    EXPECT_EQ(SignInWith("rex", kPassword, enrolled.recoveryCodes[3])->status, 401);
    EXPECT_EQ(SignInWith("rex", kPassword, enrolled.recoveryCodes[4])->status, 200);

    // The secret and the recovery codes are nowhere in the clear.
    const PgResult stored = Admin(
        "SELECT t.sealed_secret, (SELECT string_agg(encode(code_hash, 'hex'), ',')"
        " FROM qervo.page_recovery_code WHERE account = 'rex') FROM qervo.page_totp t"
        " WHERE account = 'rex'");
    EXPECT_THAT(stored.Text(0, 0), ::testing::StartsWith("aes-256-gcm$1000$"));
    EXPECT_THAT(stored.Text(0, 0), Not(HasSubstr(Base32(enrolled.secret))));
    const std::string hashes = stored.Text(0, 1);
    EXPECT_THAT(hashes, Not(HasSubstr(enrolled.recoveryCodes[5])));
    // string_agg puts a comma between hashes, so n hashes hold n - 1 commas. Codes 3 and 4 were
    // used, and the rows of used codes must be gone, which leaves two fewer than were handed out.
    EXPECT_EQ(std::count(hashes.begin(), hashes.end(), ',') + 1, kRecoveryCodes - 2);
}

// Follows one made account and one reset account through the admin's pages, then checks the log of
// those actions. The order matters: the log is compared as an exact list, so another successful
// action by ada in between would have to be added to it.
TEST_F(PageRolesTest, AnAdminMakesDisablesAndResetsAccountsAndEveryActionIsLogged) {
    const std::string admin = EnrolAndSignIn("ada").cookie;
    const httplib::Result made =
        PostForm("/api/accounts/create", {{"name", "sam"}, {"role", "supervisor"}}, admin);
    ASSERT_EQ(made->status, 200) << made->body;
    const std::string password = JsonOf(made)["password"].toString().toStdString();
    ASSERT_GE(password.size(), 20u);
    // The name alone decides the conflict; asking for another role doesn't change the existing
    // account.
    EXPECT_EQ(
        PostForm("/api/accounts/create", {{"name", "sam"}, {"role", "auditor"}}, admin)->status,
        409);
    EXPECT_EQ(PostForm("/api/accounts/create", {{"name", "tom"}, {"role", "root"}}, admin)->status,
              400);
    // A supervisor needs no second factor, so the password from the answer is enough to sign in.
    const std::string sam = SignInCookie("sam", password);
    ASSERT_FALSE(sam.empty());
    EXPECT_EQ(JsonOf(Get("/api/me", sam))["role"].toString(), "supervisor");

    // Disabled: the session ends and the password is refused; enabled again.
    EXPECT_EQ(PostForm("/api/accounts/disable", {{"name", "sam"}}, admin)->status, 200);
    EXPECT_EQ(Get("/api/me", sam)->status, 401);
    // The right password of a disabled account gets 403, not the 401 of a wrong password.
    EXPECT_EQ(SignInWith("sam", password, "")->status, 403);
    EXPECT_EQ(PostForm("/api/accounts/enable", {{"name", "sam"}}, admin)->status, 200);
    EXPECT_FALSE(SignInCookie("sam", password).empty());
    EXPECT_EQ(PostForm("/api/accounts/disable", {{"name", "ada"}}, admin)->status, 409)
        << "an administrator's own account";

    // Reset: a new password, and the reviewer enrols a new one-time password.
    const Enrolled before = EnrolAndSignIn("rex");
    const httplib::Result reset = PostForm("/api/accounts/reset", {{"name", "rex"}}, admin);
    ASSERT_EQ(reset->status, 200);
    const std::string newPassword = JsonOf(reset)["password"].toString().toStdString();
    EXPECT_EQ(Get("/api/me", before.cookie)->status, 401);
    // The code is the next step's, because the current one may have been used up by the enrolment.
    // That way the refusal comes from the reset and not from a code taken twice.
    EXPECT_EQ(SignInWith("rex", kPassword, CodeNow(before.secret, 1))->status, 401);
    const Enrolled after = EnrolAndSignIn("rex", newPassword);
    EXPECT_FALSE(after.cookie.empty());
    EXPECT_NE(after.secret, before.secret);

    const QJsonArray accounts = JsonOf(Get("/api/accounts", admin))["accounts"].toArray();
    // ada, alice, rex, sam and sue in the order of their names, so sam is at index 3. The refused
    // "tom" must not be among them.
    ASSERT_EQ(accounts.size(), 5);
    EXPECT_EQ(accounts[3]["name"].toString(), "sam");
    EXPECT_EQ(accounts[3]["second_factor"].toBool(), false);

    // The admin log: each action, by whom, never a password; kept as written.
    const PgResult log = Admin(
        "SELECT account || ' ' || action || ' ' || target, detail::text"
        " FROM qervo.page_admin_log WHERE account = 'ada' ORDER BY id");
    // Only what succeeded is expected: the duplicate name, the unknown role and the attempt on
    // ada's own account leave no row under her name. The fixture's accounts don't appear either,
    // as they were made from the database and not by ada.
    std::vector<std::string> actions;
    for (std::size_t row = 0; row < log.rows.size(); ++row) {
        actions.push_back(log.Text(row, 0));
        EXPECT_THAT(log.Text(row, 1), Not(HasSubstr(password)));
        EXPECT_THAT(log.Text(row, 1), Not(HasSubstr(newPassword)));
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"ada create sam", "ada disable sam",
                                                 "ada enable sam", "ada reset rex"}));
    PgSession service(server_->Connection("page_service"));
    EXPECT_FALSE(service.Run("DELETE FROM qervo.page_admin_log").ok);
    EXPECT_FALSE(service.Run("UPDATE qervo.page_admin_log SET target = 'x'").ok);
    EXPECT_FALSE(service.Run("UPDATE qervo.page_account SET disabled = true").ok)
        << "the service changes accounts only through the logged functions";
    // The first argument is the acting account. The function has to check that account's role
    // itself, since the service's database role is the same whoever is signed in to the page.
    EXPECT_FALSE(service.Run("SELECT qervo.page_admin_set_disabled('rex', 'sue', true)").ok)
        << "a reviewer's name does not act as an admin";
    EXPECT_FALSE(admin_->Run("DELETE FROM qervo.page_admin_log").ok) << "not even its owner";
    EXPECT_FALSE(admin_->Run("TRUNCATE qervo.page_admin_log").ok);

    // The auditor reads the log through the page.
    const QJsonArray shown = JsonOf(Get("/api/log/admin", SignInCookie()))["rows"].toArray();
    ASSERT_FALSE(shown.isEmpty());
    // The page shows the newest action first, the reverse of the query above.
    EXPECT_EQ(shown[0]["action"].toString(), "reset");
}

// Covers accounts set from the database side, where std::nullopt stands for no role given. For a
// new name that is refused; for an existing one the role stays and only the password changes,
// which ends the sessions and asks for a new enrolment.
TEST_F(PageRolesTest, ACommandMadeAccountNamesItsRoleAndANewPasswordEnrolsAgain) {
    EXPECT_FALSE(AddPageAccount(*admin_, "newcomer", kPassword, std::nullopt, kTestIterations).ok)
        << "a new account without a role";
    const Enrolled before = EnrolAndSignIn("rex");
    ASSERT_TRUE(
        AddPageAccount(*admin_, "rex", "another pass phrase", std::nullopt, kTestIterations).ok);
    EXPECT_EQ(Get("/api/me", before.cookie)->status, 401) << "its sessions end";
    EXPECT_EQ(Admin("SELECT role FROM qervo.page_account WHERE name = 'rex'").Text(0, 0),
              "reviewer");
    // The offer of "enrol" in place of "need_code" shows that the old secret is no longer asked
    // for.
    EXPECT_TRUE(JsonOf(SignInWith("rex", "another pass phrase", "")).contains("enrol"))
        << "the one-time password was sealed under the old password";
    // No page account acted here, so the log names the database role instead: the account is
    // "database role qervo_admin" and the action "set-password".
    EXPECT_EQ(Admin("SELECT account || ' ' || action FROM qervo.page_admin_log"
                    " WHERE target = 'rex' ORDER BY id DESC LIMIT 1")
                  .Text(0, 0),
              "database role qervo_admin set-password");
}

// Reads one person's tests as a history and as an export, then a longer export, then the access
// log. The log's INSERT right is taken away last, since nothing after that point could be served.
TEST_F(PageRolesTest, APersonsHistoryAndExportAreLoggedOrNotServed) {
    const std::string reviewer = EnrolAndSignIn("rex").cookie;
    const QJsonObject person = JsonOf(Get("/api/person?id=A1", reviewer));
    std::vector<std::string> rows;
    for (const QJsonValue row : person["rows"].toArray()) {
        rows.push_back((row["station"].toString() + " " + row["result"].toString()).toStdString());
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"gate2 0.00", "gate1 0.200 mg/L", "gate1 0.020 mg/L"}));
    EXPECT_TRUE(person["cases"].toArray().isEmpty()) << "no programme's cases yet";

    const httplib::Result exported = Get("/api/person/export?id=A1", reviewer);
    ASSERT_EQ(exported->status, 200);
    EXPECT_THAT(exported->get_header_value("Content-Disposition"), HasSubstr("attachment"));
    const QJsonObject json = JsonOf(exported);
    EXPECT_EQ(json["subject_id"].toString(), "A1");
    EXPECT_EQ(json["exported_by"].toString(), "rex");
    const QJsonArray tests = json["tests"].toArray();
    ASSERT_EQ(tests.size(), 3);
    // The value is kept in single precision, so the JSON number is 0.2f widened to a double, about
    // 0.200000003. Comparing it with a plain 0.2 would fail.
    EXPECT_EQ(tests[1]["value"].toDouble(), 0.2f);
    EXPECT_EQ(
        QByteArray::fromBase64(tests[1]["photo_jpeg_base64"].toString().toLatin1()).toStdString(),
        photo_);
    // The newest test, the one at gate2, has no photo, and its field is left out rather than sent
    // empty.
    EXPECT_FALSE(tests[0].toObject().contains("photo_jpeg_base64"));

    // An export longer than a batch continues after each batch's last test.
    Admin(
        "INSERT INTO qervo.test (station, test_time, subject_id, subject_name, mode, verdict,"
        " unit_code, low_threshold, high_threshold, value, photo_flag)"
        " SELECT 'gate' || (1 + g % 2), to_timestamp(" +
        std::to_string(kJan5) +
        " + (g / 2) * 60), 'Z9', 'Zed', 1, 0, 3, 0.07, 0.15, 0.01, false"
        " FROM generate_series(0, 1199) AS g");
    // g / 2 gives each minute two tests and g % 2 puts one at each gate: g = 0 and 1 share the
    // first minute, 2 and 3 the next. A batch that ended between such a pair would lose or repeat
    // a test if the next one continued by time alone.
    const QJsonArray many = JsonOf(Get("/api/person/export?id=Z9", reviewer))["tests"].toArray();
    ASSERT_EQ(many.size(), 1200);
    for (qsizetype at = 1; at < many.size(); ++at) {
        const QJsonValue newer = many[at - 1];
        const QJsonValue older = many[at];
        // Strictly newer, or the same time with the later station name: a test exported twice in a
        // row would fail this as surely as one out of order.
        EXPECT_TRUE(newer["test_time"].toDouble() > older["test_time"].toDouble() ||
                    (newer["test_time"] == older["test_time"] &&
                     newer["station"].toString() > older["station"].toString()))
            << at;
    }

    const PgResult logged = Admin(
        "SELECT account, what, filter::text FROM qervo.page_access"
        " WHERE what IN ('person', 'export') AND filter->>'id' = 'A1' ORDER BY id");
    // The query asks for A1 alone, so the long export of Z9 is not counted: one row for the
    // history and one for the export.
    ASSERT_EQ(logged.rows.size(), 2u);
    EXPECT_EQ(logged.Text(1, 0), "rex");
    EXPECT_EQ(logged.Text(1, 1), "export");
    EXPECT_EQ(logged.Text(1, 2), "{\"id\": \"A1\"}");

    // Without the access log, neither is served.
    Admin("REVOKE INSERT ON qervo.page_access FROM qervo_page");
    for (const char* path : {"/api/person?id=A1", "/api/person/export?id=A1"}) {
        const httplib::Result refused = Get(path, reviewer);
        EXPECT_EQ(refused->status, 503) << path;
        EXPECT_THAT(refused->body, Not(HasSubstr("gate1"))) << path;
    }
}

// The text of a PDF as poppler's pdftotext reads it (its layout kept),
// runs of spaces made one.
std::string PdfText(const std::string& pdf, const ScratchFolder& scratch) {
    // The name is added without a separator, so the scratch folder's path has to end in a slash.
    const std::string file = scratch.path() + "report.pdf";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before pdftotext opens it.
    std::ofstream(file, std::ios::binary) << pdf;
    // The trailing "-" sends the text to standard output. Error messages are joined to it, so a
    // failed conversion shows up in the text that the expectations print. If the pipe can't be
    // opened, the text stays empty.
    FILE* pipe = ::popen(("/usr/bin/pdftotext -layout " + file + " - 2>&1").c_str(), "r");
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    // Only spaces are joined and line breaks stay, so a table row can be matched as "2026-01-05
    // gate1 2 1 0" whatever the column widths.
    return std::regex_replace(text, std::regex(" +"), " ");
}

// Refused periods come first, then a report over three days is converted to text and searched for
// its rows. The case entries must be stored before the report is asked for, as its confirmations
// and device checks come from them.
TEST_F(PageRolesTest, ThePeriodReportIsAPdfOfTheDaysStationsAndPositivesAndIsLogged) {
    if (::access("/usr/bin/pdftotext", X_OK) != 0) {
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    }
    const std::string reviewer = EnrolAndSignIn("rex").cookie;
    EXPECT_EQ(Get("/api/report.pdf?from=2026-01-05", reviewer)->status, 400) << "no end";
    // 2027-01-06 is 366 days after the start, one more than that year has.
    EXPECT_EQ(Get("/api/report.pdf?from=2026-01-05&to=2027-01-06", reviewer)->status, 400)
        << "over a year";
    EXPECT_EQ(Get("/api/report.pdf?from=2026-01-07&to=2026-01-05", reviewer)->status, 400);

    // The stations' case logs: gate2's analyzer checked, gate1's case confirmed.
    CaseEntryRow check;
    check.kind = 5;
    // Seven and a half hours into 5 January, printed as 07:30 in the report's last expected line.
    check.time = kJan5 + 7 * 3600 + 1800;
    check.value = 0.1;
    check.reference = 0.1;
    check.positive = true;
    check.device = "analyzer 0412";
    StoreCaseEntries("gate2", 0, {check});
    const long long screening = kJan5 + 86400 + 36000;
    CaseEntryRow opened;
    opened.caseNumber = 1;
    opened.time = screening;
    opened.subjectId = "A1";
    opened.positive = true;
    // Copying the opening entry keeps the case number and subject, so both entries belong to one
    // case. The confirmation's time, 10:16 on 6 January, decides the day it is counted under.
    CaseEntryRow confirmed = opened;
    confirmed.kind = 2;
    confirmed.time = screening + 960;
    confirmed.outcome = 1;
    StoreCaseEntries("gate1", 0, {opened, confirmed});
    const httplib::Result report = Get("/api/report.pdf?from=2026-01-05&to=2026-01-07", reviewer);
    ASSERT_EQ(report->status, 200) << report->body;
    EXPECT_EQ(report->get_header_value("Content-Type"), "application/pdf");
    ASSERT_EQ(report->body.substr(0, 5), "%PDF-");
    ScratchFolder scratch;
    const std::string text = PdfText(report->body, scratch);
    // The rows per station are the sums of the rows per day: gate1 has 2 1 0 and 1 1 1, which make
    // 3 2 1, and gate2 has 1 0 0 and 1 1 1, which make 2 1 1. B2's 0.100 counts as positive but
    // not as over high.
    for (const char* line :
         {"Period: 2026-01-05 to 2026-01-07 (UTC)", "Made ", " by rex",
          "Day Station Tests Positives Over high", "2026-01-05 gate1 2 1 0",
          "2026-01-06 gate1 1 1 1", "2026-01-06 gate2 1 0 0", "2026-01-07 gate2 1 1 1",
          "gate1 3 2 1", "gate2 2 1 1", "Confirmation tests",
          "Day Station Confirmations Confirmed positive", "2026-01-06 gate1 1 1", "Device checks",
          "2026-01-05 07:30 gate2 analyzer 0412 passed"}) {
        EXPECT_THAT(text, HasSubstr(line)) << text;
    }
    // "to" stands before "from" because jsonb sorts shorter keys first, not because of the order
    // in the request.
    EXPECT_EQ(Admin("SELECT filter::text FROM qervo.page_access WHERE what = 'report'").Text(0, 0),
              "{\"to\": \"2026-01-07\", \"from\": \"2026-01-05\"}");
}

}  // namespace
