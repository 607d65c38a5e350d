// The results service against a real PostgreSQL, over HTTP on loopback:
// signing in and out, nothing for a signed-out request, the filters and the
// paging, the CSV, the photos, new tests, the access log, expiry, throttling.
#include <gmock/gmock.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "site/page_accounts/password_hash.h"
#include "tests/site/results_page/results_page_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Drives a running results service through real HTTP requests and checks its answers against the
// rows the fixture stored. SignInCookie gives the session's cookie, Get presents it on a fresh
// connection, and JsonOf and Listed unpack the body; between requests nothing but that cookie
// string carries the session. Some tests also go behind the service with SQL through Admin or
// admin_, to prepare rows or to see what a request left behind. JsonOf needs a result that holds a
// response, and gives an empty object for a body that is no JSON object, so lookups in it fall
// back to defaults.
QJsonObject JsonOf(const httplib::Result& result) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

// "station ID" of each row of a list answer.
std::vector<std::string> Listed(const httplib::Result& result) {
    // An answer without "rows", such as a refusal, also gives an empty vector. Where an empty list
    // is expected, the status has to be checked as well to tell "nothing found" from "refused".
    std::vector<std::string> rows;
    for (const QJsonValue row : JsonOf(result)["rows"].toArray()) {
        rows.push_back((row["station"].toString() + " " + row["id"].toString()).toStdString());
    }
    return rows;
}

TEST_F(ResultsPageTest, ASignedOutRequestGetsNoResultsFromAnyRoute) {
    // One real session runs through the whole test: it shows that a live cookie is answered with
    // 200, and later that the very same cookie is refused once signed out.
    const std::string cookie = SignInCookie();
    ASSERT_FALSE(cookie.empty());
    // The photo routes name the seeded test that has a photo, 6 January 10:00 (kJan5 + 86400 +
    // 36000 = 1767693600). A signed-in request would find it, so a 401 here comes from the missing
    // session and not from a missing photo.
    const std::string routes[] = {
        "/api/me",
        "/api/tests",
        "/api/new?since=0",
        "/api/chart.svg?from=2026-01-01&to=2026-01-31",
        "/api/photo?station=gate1&test_time=" + std::to_string(kJan5 + 86400 + 36000) + "&id=A1",
        "/api/photo?station=gate1&test_time=" + std::to_string(kJan5 + 86400 + 36000) +
            "&id=A1&size=thumb",
        "/api/tests.csv",
        "/api/summary",
        "/api/evidence",
    };
    // The body is searched besides the status, since a 401 could still carry data: "Ann" is a
    // seeded subject's name and "gate" begins both station names. The ASSERT leaves just this
    // lambda when a request fails; the test itself goes on.
    auto expectNothing = [&](const std::string& presented, const std::string& what) {
        for (const std::string& route : routes) {
            const httplib::Result result = Get(route, presented);
            ASSERT_TRUE(result) << route;
            EXPECT_EQ(result->status, 401) << what << " " << route;
            EXPECT_THAT(result->body, Not(HasSubstr("Ann"))) << what << " " << route;
            EXPECT_THAT(result->body, Not(HasSubstr("gate"))) << what << " " << route;
        }
    };
    expectNothing("", "no cookie:");
    expectNothing("qervo_session=" + std::string(64, 'a'), "a made-up token:");
    // The quotes would turn a condition pasted into SQL text true, so this 401 shows that the
    // token is compared as a value.
    expectNothing("qervo_session=x' OR '1'='1", "a token that is no token:");

    EXPECT_EQ(Get("/api/tests", cookie)->status, 200);
    const httplib::Result signedOut = Client().Post("/api/sign-out", {{"Cookie", cookie}}, "",
                                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(signedOut);
    // Max-Age=0 makes the browser drop its cookie. The check after it presents the old cookie all
    // the same, which proves that the session has ended on the server too.
    EXPECT_THAT(signedOut->get_header_value("Set-Cookie"), HasSubstr("Max-Age=0"));
    expectNothing(cookie, "after signing out:");

    // The page itself holds no results, only the sign-in form and its script.
    const httplib::Result page = Get("/", "");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, Not(HasSubstr("Ann")));
    // The policy names the page's script by its hash, so the header has to match the script's
    // exact text: a changed script with an old hash would not run in the browser.
    EXPECT_THAT(page->get_header_value("Content-Security-Policy"),
                HasSubstr("script-src 'sha256-"));
}

TEST_F(ResultsPageTest, SignInSetsAStrictHttpOnlyCookieAndRefusesWrongPasswordsUntilThrottled) {
    const httplib::Result good = Client().Post(
        "/api/sign-in", httplib::Params{{"name", kViewer}, {"password", kViewerPassword}});
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
    const std::string cookie = good->get_header_value("Set-Cookie");
    EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
    EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
    EXPECT_THAT(cookie, Not(HasSubstr("Secure"))) << "plain HTTP on loopback";
    // The Set-Cookie value is cut at the first semicolon because a Cookie header carries the
    // name=value pair alone, without attributes such as HttpOnly.
    EXPECT_EQ(JsonOf(Get("/api/me", cookie.substr(0, cookie.find(';'))))["account"].toString(),
              kViewer);

    // Name and password are right here, so the 403 can come from the Origin header alone.
    const httplib::Result foreign =
        Client().Post("/api/sign-in", httplib::Headers{{"Origin", "https://elsewhere.example"}},
                      httplib::Params{{"name", kViewer}, {"password", kViewerPassword}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403) << "a form posted from another site's page";

    // SignInCookie gives an empty string for any status but 200, so these two lines show that no
    // session was given, not which refusal was sent.
    EXPECT_TRUE(SignInCookie(kViewer, "wrong").empty());
    EXPECT_TRUE(SignInCookie("nobody", kViewerPassword).empty());
    // Counting starts at 1 because the wrong password above was already alice's first failure.
    // With a limit of 5, for example, the loop would add 4 more and reach it exactly; the attempt
    // for "nobody" went to another name.
    for (int attempt = 1; attempt < kThrottleFailures; ++attempt) {
        SignInCookie(kViewer, "guess " + std::to_string(attempt));
    }
    const httplib::Result throttled = Client().Post(
        "/api/sign-in", httplib::Params{{"name", kViewer}, {"password", kViewerPassword}});
    ASSERT_TRUE(throttled);
    EXPECT_EQ(throttled->status, 429) << "even the right password waits once the name is throttled";
    // The one row is the first sign-in's. The foreign form, the wrong passwords and the throttled
    // attempt have left no session behind.
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.page_session").Text(0, 0), "1");
    // The session of earlier stays good; another name is not held back.
    ASSERT_TRUE(
        AddPageAccount(*admin_, "bob", kViewerPassword, PageRole::Auditor, kTestIterations).ok);
    // Bob signs in from the same loopback address with the same password, so it is the name that
    // is held back and not the address.
    EXPECT_FALSE(SignInCookie("bob", kViewerPassword).empty());
}

TEST_F(ResultsPageTest, PasswordsAreKeptAsSaltedSlowHashes) {
    // No iteration count is passed, so bob's hash gets the default cost, the 600000 expected
    // below, while the fixture made alice's with kTestIterations (1000) to keep the tests quick.
    ASSERT_TRUE(AddPageAccount(*admin_, "bob", kViewerPassword, PageRole::Auditor).ok);
    const PgResult hashes = Admin(
        "SELECT name, password_hash FROM qervo.page_account WHERE name IN ('alice', 'bob') ORDER "
        "BY name");
    ASSERT_EQ(hashes.rows.size(), 2u);
    EXPECT_NE(hashes.Text(0, 1), hashes.Text(1, 1)) << "the same password, two salts";
    EXPECT_THAT(hashes.Text(1, 1), ::testing::StartsWith("pbkdf2-sha256$600000$"));
    EXPECT_THAT(hashes.Text(1, 1), Not(HasSubstr(kViewerPassword)));
    // PasswordMatches is given nothing but the password and the stored text, so it must take salt
    // and iteration count from that text. That is what lets hashes of 1000 and 600000 iterations
    // stand side by side, and the default be raised without locking out older accounts.
    EXPECT_TRUE(PasswordMatches(kViewerPassword, hashes.Text(0, 1)));
    EXPECT_TRUE(PasswordMatches(kViewerPassword, hashes.Text(1, 1)));
    EXPECT_FALSE(PasswordMatches("correct horse battery!", hashes.Text(1, 1)));
    // A stored text with the right prefix but unusable contents has to give a plain false; an
    // exception would fail the test.
    EXPECT_FALSE(PasswordMatches(kViewerPassword, "pbkdf2-sha256$1$zz$00"));
    EXPECT_FALSE(AddPageAccount(*admin_, "carol", "short", PageRole::Auditor).ok);
}

TEST_F(ResultsPageTest, AnExpiredSessionGetsNothing) {
    const std::string cookie = SignInCookie();
    ASSERT_EQ(Get("/api/tests", cookie)->status, 200);
    // The cookie stays the same and nobody signs out. Moving the row's expires_at into the past is
    // enough, so the expiry has to be looked up in the session's row on each request and not
    // remembered from the sign-in.
    Admin("UPDATE qervo.page_session SET expires_at = now() - interval '1 second'");
    EXPECT_EQ(Get("/api/tests", cookie)->status, 401);
    EXPECT_EQ(Get("/api/tests.csv", cookie)->status, 401);
}

TEST_F(ResultsPageTest, FiltersPickTheTestsTheResultDialogWouldNewestFirstWithTheStationsColours) {
    const std::string cookie = SignInCookie();
    struct Case {
        const char* query;
        std::vector<std::string> rows;
    };
    // Both dates count as whole days: to=2026-01-05 still finds the test of 09:00. Both ends of a
    // range are included: high=0.1 finds the 0.10 that was stored through a real, which lies
    // slightly above the decimal 0.1. A range leaves out Fast tests although their stored value is
    // 0, IDs are matched by case, and a period that ends before it starts is an empty list, not an
    // error.
    const Case cases[] = {
        {"", {"gate2 C3", "gate2 A1", "gate1 A1", "gate1 B2", "gate1 A1"}},
        {"station=gate1", {"gate1 A1", "gate1 B2", "gate1 A1"}},
        {"id=A1", {"gate2 A1", "gate1 A1", "gate1 A1"}},
        {"station=gate1&id=A1", {"gate1 A1", "gate1 A1"}},
        {"id=a1", {}},
        {"from=2026-01-06&to=2026-01-06", {"gate2 A1", "gate1 A1"}},
        {"from=2026-01-07", {"gate2 C3"}},
        {"to=2026-01-05", {"gate1 B2", "gate1 A1"}},
        {"from=2026-01-07&to=2026-01-05", {}},
        {"level=normal", {"gate1 A1", "gate1 B2", "gate1 A1"}},
        {"level=range&low=0.1&high=0.2", {"gate1 A1", "gate1 B2"}},
        {"level=range&low=0.1", {"gate1 A1", "gate1 B2"}},
        {"level=range&high=0.1", {"gate1 B2", "gate1 A1"}},
        {"level=fast", {"gate2 C3", "gate2 A1"}},
        {"level=verdict&verdict=1", {"gate2 C3"}},
        {"level=verdict&verdict=0", {"gate2 A1"}},
        {"station=gate1'%20OR%20'1'='1", {}},
    };
    for (const Case& test : cases) {
        const httplib::Result result = Get(std::string("/api/tests?") + test.query, cookie);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << test.query;
        EXPECT_THAT(Listed(result), ElementsAreArray(test.rows)) << test.query;
    }
    // A filter that cannot be read must be refused with 400. Ignoring it would show a wider list
    // than the one asked for. One bound is enough for a range, as above, but none is an error, and
    // so is a number with trailing characters such as 0.1x.
    for (const char* bad :
         {"from=2026-13-01", "level=range&low=x&high=1", "level=range", "level=range&high=0.1x",
          "level=verdict&verdict=2", "level=loud", "after_time=soon"}) {
        EXPECT_EQ(Get(std::string("/api/tests?") + bad, cookie)->status, 400) << bad;
    }

    const QJsonArray rows = JsonOf(Get("/api/tests", cookie))["rows"].toArray();
    ASSERT_EQ(rows.size(), 5);
    std::vector<std::string> shown;
    for (const QJsonValue row : rows) {
        // The parts are joined with blanks even when one is empty, so a row without a colour ends
        // in a blank in the expected text below.
        shown.push_back((row["date"].toString() + " " + row["time"].toString() + " " +
                         row["result"].toString() + " " + row["mode"].toString() + " " +
                         row["colour"].toString() + (row["photo"].toBool() ? " photo" : "") +
                         (row["identified"].toBool() ? "" : " unidentified"))
                            .toStdString());
    }
    // The colour follows the thresholds stored with the test, 0.07 and 0.15: 0.200 is high, 0.100
    // is low and 0.020 has none. A Fast test shows its verdict instead of a value and has no unit:
    // verdict 1 is ">0.30" and high, verdict 0 is "0.00" without a colour.
    EXPECT_THAT(shown,
                ElementsAre("2026-01-07 12:00:00 >0.30 Fast high", "2026-01-06 11:00:00 0.00 Fast ",
                            "2026-01-06 10:00:00 0.200 mg/L Normal high photo",
                            "2026-01-05 09:00:00 0.100 mg/L Normal low",
                            "2026-01-05 08:00:00 0.020 mg/L Normal "));
    // The default subject's test is marked as of nobody identified.
    Store("gate1", kJan5 + 7 * 3600, "NONE", "ANYBODY", 1, 0, 0.0f);
    // The default of true makes a missing "identified" fail as well: the field has to be there and
    // be false.
    EXPECT_FALSE(
        JsonOf(Get("/api/tests?id=NONE", cookie))["rows"].toArray().at(0)["identified"].toBool(
            true));
}

TEST_F(ResultsPageTest, PagesFollowOneAnotherByKeyWithoutGapsOrRepeats) {
    // Three tests at one second: the key's station and ID order them.
    Store("gate1", kJan5 + 3 * 86400, "X1", "X", 1, 0, 0.0f);
    Store("gate1", kJan5 + 3 * 86400, "X2", "X", 1, 0, 0.0f);
    Store("gate2", kJan5 + 3 * 86400, "X1", "X", 1, 0, 0.0f);
    const std::string cookie = SignInCookie();
    const std::vector<std::string> whole = Listed(Get("/api/tests", cookie));
    ASSERT_EQ(whole.size(), 8u);
    // Within the same second the order falls by station and then by ID, both downwards: gate2
    // before gate1, and X2 before X1.
    EXPECT_THAT(std::vector<std::string>(whole.begin(), whole.begin() + 3),
                ElementsAre("gate2 X1", "gate1 X2", "gate1 X1"));
    std::vector<std::string> paged;
    httplib::Params next;
    // Eight rows at three a page need three pages (3 + 3 + 2). The bound of ten ends the loop with
    // a failed comparison, not a hang, should the cursor never run empty.
    for (int page = 0; page < 10; ++page) {
        httplib::Params params = next;
        params.emplace("limit", "3");
        const httplib::Result result =
            Client().Get("/api/tests", params, httplib::Headers{{"Cookie", cookie}});
        ASSERT_TRUE(result);
        for (const std::string& row : Listed(result)) {
            paged.push_back(row);
        }
        const QJsonObject cursor = JsonOf(result)["next"].toObject();
        if (cursor.isEmpty()) {
            break;
        }
        // The three key fields of the last page's cursor go back as they came. The number is
        // printed with 'f' and no decimals because QString::number's default keeps six digits and
        // would turn 1767571200 into 1.76757e+09.
        next = {
            {"after_time", QString::number(cursor["after_time"].toDouble(), 'f', 0).toStdString()},
            {"after_station", cursor["after_station"].toString().toStdString()},
            {"after_id", cursor["after_id"].toString().toStdString()}};
    }
    EXPECT_EQ(paged, whole);
}

TEST_F(ResultsPageTest, TheCsvHoldsTheDatabasesRowsOfTheFilterWithFormulasDefused) {
    const std::string cookie = SignInCookie();
    const httplib::Result csv = Get("/api/tests.csv?station=gate1", cookie);
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_THAT(csv->get_header_value("Content-Disposition"), HasSubstr("attachment"));
    // Built here from the database's own rows, in the list's order.
    const PgResult rows = Admin(
        "SELECT station, subject_id, subject_name,"
        " to_char(test_time AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), '',"
        " to_char(value, 'FM0.000'), photo IS NOT NULL FROM qervo.test WHERE station = 'gate1'"
        " ORDER BY test_time DESC, subject_id DESC");
    // The expected text writes "Normal", "mg/L" and an empty verdict as constants. This holds
    // because the fixture gives gate1 Normal tests alone; a Fast test added there would need its
    // own form, like the one checked for gate2 below.
    std::string expected =
        "\"Station\",\"ID\",\"Name\",\"Time\",\"Mode\",\"Value\",\"Unit\",\"Verdict\","
        "\"Photo\",\"Kind\",\"Card serial\",\"Fast level\"\r\n";
    for (std::size_t row = 0; row < rows.rows.size(); ++row) {
        std::string name = rows.Text(row, 2);
        // The apostrophe makes a spreadsheet take the cell as text and not as a formula. It goes
        // in front before the quotes are doubled, so =HYPERLINK("x","y") becomes
        // '=HYPERLINK(""x"",""y"").
        if (name[0] == '=') {
            name = "'" + name;
        }
        std::string quoted;
        for (const char c : name) {
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        // The value a plain number, the unit in its own column.
        expected += "\"" + rows.Text(row, 0) + "\",\"" + rows.Text(row, 1) + "\",\"" + quoted +
                    "\",\"" + rows.Text(row, 3) + "\",\"Normal\"," + rows.Text(row, 5) +
                    ",\"mg/L\",\"\",\"" + (rows.Text(row, 6) == "t" ? "yes" : "no") +
                    "\",\"QERVO\",\"\",\"\"\r\n";
    }
    // The whole body is compared, so the order of rows, the quoting and the CRLF line ends all
    // count.
    EXPECT_EQ(csv->body, expected);
    // A Fast test: no value or unit, its verdict.
    EXPECT_THAT(
        Get("/api/tests.csv?station=gate2&id=C3", cookie)->body,
        HasSubstr("\"gate2\",\"C3\",\"Cy \"\"the\"\" one\",\"2026-01-07 12:00:00\",\"Fast\",,"
                  "\"\",\">0.30\",\"no\",\"QERVO\",\"\",\"\"\r\n"));
    // The defused name is written out here by hand as well, so the check does not rest solely on
    // the loop that built the expected text.
    EXPECT_THAT(csv->body, HasSubstr("\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""));
}

TEST_F(ResultsPageTest, TheCsvOfManyRowsComesWholeInBatches) {
    Admin(
        "INSERT INTO qervo.test (station, test_time, subject_id, subject_name, mode, verdict,"
        " unit_code, low_threshold, high_threshold, value, photo_flag)"
        " SELECT 'gate3', to_timestamp(1767225600 + n), 'M' || n, 'N', 1, 0, 3, 0.07, 0.15, 0, "
        "false"
        " FROM generate_series(1, 4500) AS n");
    const httplib::Result csv = Get("/api/tests.csv?station=gate3", SignInCookie());
    ASSERT_TRUE(csv);
    // 4500 rows and the header line make 4501 line ends. A batch lost or sent twice would change
    // the count, and the rows looked for next, M4500 and M1, are the newest and the oldest.
    EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 4501);
    EXPECT_THAT(csv->body, HasSubstr("\"gate3\",\"M4500\""));
    EXPECT_THAT(csv->body, HasSubstr("\"gate3\",\"M1\","));
}

TEST_F(ResultsPageTest, PhotosComeFullAndAsSmallThumbnails) {
    const std::string cookie = SignInCookie();
    const std::string test =
        "station=gate1&test_time=" + std::to_string(kJan5 + 86400 + 36000) + "&id=A1";
    const httplib::Result full = Get("/api/photo?" + test, cookie);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 200);
    EXPECT_EQ(full->get_header_value("Content-Type"), "image/jpeg");
    // The full photo has to come back byte for byte as it was stored, not encoded anew.
    EXPECT_EQ(full->body, photo_);
    for (int round = 0; round < 2; ++round) {  // made, then from the cache
        const httplib::Result thumb = Get("/api/photo?" + test + "&size=thumb", cookie);
        ASSERT_TRUE(thumb);
        const QImage small = QImage::fromData(QByteArray::fromStdString(thumb->body), "JPG");
        // The thumbnail keeps the photo's proportions: 640 x 480 brought down to a height of 72 is
        // 72 * 640 / 480 = 96 wide. A body that is no JPEG would give an empty image with height
        // 0.
        EXPECT_EQ(small.height(), 72);
        EXPECT_EQ(small.width(), 96);
    }
    // This test exists, at 08:00 on 5 January, but was stored without a photo: that is a 404 too.
    EXPECT_EQ(
        Get("/api/photo?station=gate1&test_time=" + std::to_string(kJan5 + 8 * 3600) + "&id=A1",
            cookie)
            ->status,
        404);
}

TEST_F(ResultsPageTest, NewTestsAreFoundByArrivalWithTheFilter) {
    const std::string cookie = SignInCookie();
    // The list's answer carries the mark from which the page later asks for news, so nothing that
    // arrives after the list was read is missed.
    const double newest = JsonOf(Get("/api/tests", cookie))["newest"].toDouble();
    const std::string since = "/api/new?since=" + QString::number(newest, 'f', 0).toStdString();
    EXPECT_TRUE(Listed(Get(since, cookie)).empty());
    Store("gate1", kJan5 - 86400, "OLD", "Late", 1, 0, 0.3f);  // a catch-up: an older test time
    Store("gate2", kJan5 + 5 * 86400, "N1", "New", 0, 1, 0.0f);
    // OLD is dated 4 January, before all the seeded tests, and is still reported. A mark made from
    // test times would have passed over it.
    EXPECT_THAT(Listed(Get(since, cookie)), ElementsAre("gate2 N1", "gate1 OLD"));
    EXPECT_THAT(Listed(Get(since + "&station=gate1", cookie)), ElementsAre("gate1 OLD"));
    // The mark moves on with the answer; asking again with the new one does not bring the same
    // tests back.
    EXPECT_GT(JsonOf(Get(since, cookie))["newest"].toDouble(), newest);
}

TEST_F(ResultsPageTest, EveryViewOfResultsIsInTheAccessLog) {
    const std::string cookie = SignInCookie();
    Get("/api/tests?station=gate1&level=range&low=0.05&high=0.5", cookie);
    Get("/api/photo?station=gate1&test_time=" + std::to_string(kJan5 + 86400 + 36000) + "&id=A1",
        cookie);
    Get("/api/tests.csv?id=A1", cookie);
    Get("/api/chart.svg?from=2026-01-01&to=2026-01-31", cookie);
    Get("/api/tests", "");  // signed out: nothing seen, nothing logged
    // The filter is kept as JSON, and a key the request did not use comes out as an empty field.
    // The chart's entry therefore looks bare here: its dates are not among the keys selected.
    const PgResult log = Admin(
        "SELECT account, what, filter->>'station', filter->>'id', filter->>'level', filter->>'low'"
        " FROM qervo.page_access ORDER BY id");
    std::vector<std::string> entries;
    for (std::size_t row = 0; row < log.rows.size(); ++row) {
        std::string entry;
        for (std::size_t column = 0; column < 6; ++column) {
            entry += log.Text(row, column) + (column < 5 ? "|" : "");
        }
        entries.push_back(entry);
    }
    // The match is exact, so it also shows that the signed-out request and the sign-in itself add
    // no entry.
    EXPECT_THAT(entries, ElementsAre("alice|list|gate1||range|0.05", "alice|photo|gate1|A1||",
                                     "alice|csv||A1||", "alice|chart||||"));
    // The service may add to the log, never change or empty it.
    PgSession service(server_->Connection("page_service"));
    // These statements run under the service's own database login, so it is the role's rights that
    // refuse them, whatever the service's code does. The last one shows that the service cannot
    // change an account's password either.
    EXPECT_FALSE(service.Run("DELETE FROM qervo.page_access").ok);
    EXPECT_FALSE(service.Run("UPDATE qervo.page_access SET account = 'x'").ok);
    EXPECT_FALSE(service.Run("UPDATE qervo.page_account SET password_hash = 'pbkdf2-sha256$'").ok);
}

TEST_F(ResultsPageTest, TheChartDrawsEachDayOfThePeriodWithTestsOverEachThreshold) {
    const httplib::Result chart =
        Get("/api/chart.svg?from=2026-01-04&to=2026-01-08", SignInCookie());
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->get_header_value("Content-Type"), "image/svg+xml");
    // A test is counted at the highest threshold it passes and not at both: the 0.20 of 6 January
    // is over 0.15 and adds nothing to the low count. The Fast FAIL of 7 January counts with the
    // high ones although its value is 0.
    EXPECT_THAT(chart->body, HasSubstr("<title>2026-01-05: 2 tests, 1 over the low threshold, 0 "
                                       "over the high threshold or FAIL</title>"));
    EXPECT_THAT(chart->body, HasSubstr("<title>2026-01-06: 2 tests, 0 over the low threshold, 1 "
                                       "over the high threshold or FAIL</title>"));
    EXPECT_THAT(chart->body, HasSubstr("<title>2026-01-07: 1 tests, 0 over the low threshold, 1 "
                                       "over the high threshold or FAIL</title>"));
    // A date followed by a colon can only come from a day's title, which a day without tests does
    // not get. The same date between tags is the label at the end of the axis, which is drawn
    // either way.
    EXPECT_THAT(chart->body, Not(HasSubstr("2026-01-04:")));
    EXPECT_THAT(chart->body, HasSubstr(">2026-01-04<"));
    EXPECT_THAT(chart->body, HasSubstr(">2026-01-08<"));
}

// Each station's last evidence check, in the site's time.
TEST_F(ResultsPageTest, TheEvidenceChecksShowHowFarEachStationWasVerified) {
    // An empty finding stands for a check that passed; a text in it makes the station unverified,
    // whatever number of records is given.
    ASSERT_TRUE(
        admin_
            ->Run("INSERT INTO qervo.chain_check (station, verified_records, checked_at, finding)"
                  " VALUES ('gate1', 1234, '2026-01-05 08:03:09+00', ''),"
                  " ('gate2', 17, '2026-01-05 08:04:00+00',"
                  " 'record 18 of QERVO_2026.DAT: its value differs')")
            .ok);
    const QJsonObject evidence = JsonOf(Get("/api/evidence", SignInCookie()));
    const QJsonArray stations = evidence["stations"].toArray();
    ASSERT_EQ(stations.size(), 2);
    EXPECT_EQ(stations[0]["station"].toString(), "gate1");
    // The time is shown to the minute, with the seconds cut: 08:03:09 becomes 08:03. The fixture's
    // UTC setting keeps it equal to the stored time.
    EXPECT_EQ(stations[0]["text"].toString().toStdString(), "verified up to test 1234, 08:03");
    EXPECT_TRUE(stations[0]["verified"].toBool());
    EXPECT_EQ(stations[1]["text"].toString().toStdString(),
              "not verified at 08:04: record 18 of QERVO_2026.DAT: its value differs");
    EXPECT_FALSE(stations[1]["verified"].toBool());
}

// The counts above the list: each station's tests with those over each
// threshold and the thresholds of its newest Normal test, and each month's.
TEST_F(ResultsPageTest, TheSummaryCountsEachStationAndMonthWithTheThresholdsInForce) {
    Store("gate1", kJan5 + 40 * 86400, "A1", "Ann", 1, 0, 0.12f);  // February, over the low one
    const std::string cookie = SignInCookie();
    const QJsonObject summary = JsonOf(Get("/api/summary", cookie));
    std::vector<std::string> shown;
    // Tests, those over the low and those over the high threshold, as "4/2/1".
    auto counts = [](const QJsonValue& json) {
        return std::to_string(json["tests"].toInt()) + "/" +
               std::to_string(json["over_low"].toInt()) + "/" +
               std::to_string(json["over_high"].toInt());
    };
    for (const QJsonValue station : summary["stations"].toArray()) {
        shown.push_back(station["station"].toString().toStdString() + " " + counts(station) + " " +
                        QString::number(station["low_threshold"].toDouble(), 'f', 3).toStdString() +
                        " " + station["unit"].toString().toStdString());
    }
    for (const QJsonValue month : summary["months"].toArray()) {
        shown.push_back(month["month"].toString().toStdString() + " " + counts(month));
    }
    // gate1 has 0.02, 0.10, 0.20 and the 0.12 of 14 February: four tests, two between the
    // thresholds, one above. gate2 has no Normal test to take thresholds from, so it shows 0.000
    // and no unit. January's two high ones are gate1's 0.20 and gate2's FAIL. Months run newest
    // first.
    EXPECT_THAT(shown, ElementsAre("gate1 4/2/1 0.070 mg/L", "gate2 2/0/1 0.000 ", "2026-02 1/1/0",
                                   "2026-01 5/1/2"));
    // The filter holds for the counts too; a refused one gets its reason.
    EXPECT_EQ(JsonOf(Get("/api/summary?station=gate2&from=2026-01-07", cookie))["stations"]
                  .toArray()
                  .size(),
              1);
    EXPECT_EQ(Get("/api/summary?level=range", cookie)->status, 400);
}

}  // namespace
