// The viewer's account and stations, the filtered list (continued by key) and
// the tests that arrived since the page last looked.
#include <QJsonArray>
#include <QJsonObject>

#include "site/results_page/json_text.h"
#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"
#include "site/results_page/row_views.h"

namespace {

constexpr int kPageRows = 50;
// Caps the rows of one answer, whatever the request asks for: the list cuts a larger limit down to
// it, and the look for new tests passes it straight to its query.
constexpr int kLongestPage = 200;

// A filter by level or value would tell a reading to one who may not see it
// (narrowing a range until one test is left): only the outcome's roles are
// refused it.
bool ReadingsFilterAllowed(const PageFilter& filter, const Viewer& viewer,
                           httplib::Response& response) {
    // Testing the level alone is enough, because ReadLevel takes low, high and verdict only under
    // their own levels. The refusal is already written when this returns false, so the caller just
    // returns.
    if (filter.level != PageLevel::Any && !viewer.May(Capability::SeeReadings)) {
        SendError(response, 403,
                  "the role " + RoleName(viewer.role) +
                      " sees outcomes only: no filter by level or value");
        return false;
    }
    return true;
}

void MeRoute(httplib::Response& response, Viewer& viewer) {
    QJsonArray stations;
    for (const std::string& name : QueryStations(viewer.Reads())) {
        stations.append(Text(name));
    }
    // What the page offers: only the parts the role may use (the routes
    // check the role themselves).
    QJsonArray may;
    for (const Capability capability : AllCapabilities()) {
        if (viewer.May(capability)) {
            may.append(Text(CapabilityName(capability)));
        }
    }
    // This route asks for less than the list does, so a viewer without SeeOutcomes can get here;
    // the station names are emptied for that role, while the account, role and capabilities still
    // go out.
    if (!viewer.May(Capability::SeeOutcomes)) {
        stations = QJsonArray();
    }
    SendJson(response, QJsonObject{{"account", Text(viewer.account)},
                                   {"role", Text(RoleName(viewer.role))},
                                   {"may", may},
                                   {"stations", stations}});
}

void TestsRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer,
                const std::string& siteZone) {
    const FilterReading reading = ReadPageFilter(ParamsOf(request));
    const std::optional<long long> limit = NumberParam(request, "limit", 1, 100000, kPageRows);
    if (!reading.ok || !limit) {
        SendError(response, 400, reading.ok ? "limit is a number of rows" : reading.error);
        return;
    }
    if (!ReadingsFilterAllowed(reading.filter, viewer, response)) {
        return;
    }
    // A limit over the cap is shortened, not refused: limit=1000 yields at most 200 rows. As the
    // limit starts at 1, the count is never zero, which the call of back() below relies on.
    const int rowsWanted = static_cast<int>(std::min<long long>(*limit, kLongestPage));
    PgSession& session = viewer.Reads();
    // The newest arrival is taken first: what arrives during the query is
    // then found by the page's next look for new tests.
    const std::optional<long long> newest = NewestArrival(session);
    const RowsOutcome rows =
        QueryPage(session, reading.filter, reading.after, rowsWanted, siteZone);
    if (!newest || !rows.ok) {
        SendQueryFailure(response, session, "a page of the list", rows.error);
        return;
    }
    // Logging is a condition of showing anything: if the entry can't be written, the rows already
    // read are dropped and the client gets 503. A request with a cursor is logged as list-more,
    // which tells a continued page from a first one.
    if (!LogAccess(viewer.session(), viewer.account, reading.after ? "list-more" : "list",
                   FilterJson(reading.filter))) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    QJsonArray shown;
    std::string error;
    if (!RowsJsonFor(session, rows.rows, viewer.May(Capability::SeeReadings), shown, error)) {
        SendQueryFailure(response, session, "the outcomes", error);
        return;
    }
    QJsonObject json{{"rows", shown}, {"newest", static_cast<double>(*newest)}};
    // A full page may have more behind it, so the key of its last row goes out as next. With 100
    // matching tests and 50 rows a page, the second page still carries next and the third comes
    // back empty without it. The comparison needs the shortened count: 200 rows would never equal
    // a limit of 500.
    if (static_cast<int>(rows.rows.size()) == rowsWanted) {
        const TestRow& last = rows.rows.back();
        json.insert("next", QJsonObject{{"after_time", static_cast<double>(last.testTime)},
                                        {"after_station", Text(last.station)},
                                        {"after_id", Text(last.subjectId)}});
    }
    SendJson(response, json);
}

void NewRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer,
              const std::string& siteZone) {
    const FilterReading reading = ReadPageFilter(ParamsOf(request));
    const std::optional<long long> since =
        NumberParam(request, "since", 0, std::numeric_limits<long long>::max(), 0);
    if (!reading.ok || !since) {
        SendError(response, 400, reading.ok ? "since is an arrival number" : reading.error);
        return;
    }
    if (!ReadingsFilterAllowed(reading.filter, viewer, response)) {
        return;
    }
    PgSession& session = viewer.Reads();
    // Read before the rows, as in TestsRoute: a test arriving between the two queries may then be
    // sent twice, now and at the next look, but this number does not count it as seen.
    const std::optional<long long> newest = NewestArrival(session);
    const RowsOutcome rows =
        QueryArrivedSince(session, reading.filter, *since, kLongestPage, siteZone);
    if (!newest || !rows.ok) {
        SendQueryFailure(response, session, "the new tests", rows.error);
        return;
    }
    // An answer without rows shows no result and leaves no entry in the access log; the emptiness
    // test stands first so that && skips the LogAccess call.
    if (!rows.rows.empty() &&
        !LogAccess(viewer.session(), viewer.account, "new", FilterJson(reading.filter))) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    QJsonArray shown;
    std::string error;
    if (!RowsJsonFor(session, rows.rows, viewer.May(Capability::SeeReadings), shown, error)) {
        SendQueryFailure(response, session, "the outcomes", error);
        return;
    }
    SendJson(response, QJsonObject{{"rows", shown}, {"newest", static_cast<double>(*newest)}});
}

}  // namespace

// The list handlers keep a reference to the context's time zone, not a copy, so the context has to
// outlive the routes added here.
void AddListRoutes(RouteGuard& guard, ServiceContext& context) {
    guard.View("/api/me", Capability::SignedIn,
               [](const httplib::Request&, httplib::Response& response, Viewer& viewer) {
                   MeRoute(response, viewer);
               });
    // The pool's connections are in the site's time zone.
    const std::string& zone = context.timeZone;
    guard.View("/api/tests", Capability::SeeOutcomes,
               [&zone](const httplib::Request& request, httplib::Response& response,
                       Viewer& viewer) { TestsRoute(request, response, viewer, zone); });
    guard.View("/api/new", Capability::SeeOutcomes,
               [&zone](const httplib::Request& request, httplib::Response& response,
                       Viewer& viewer) { NewRoute(request, response, viewer, zone); });
}
