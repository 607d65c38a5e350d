/*
 * Serves the results page and its JSON, SVG, JPEG and CSV answers over HTTP from the central
 * database. A request for data takes a pooled session, is matched to an account by its cookie, has
 * its filter read where it takes one, and then runs its query; a step that fails writes the error
 * answer itself and ends the request. Parts holds what the handlers share: settings, pool,
 * thumbnail cache and page text. The constructor sets the routes, so a caller needs Bind and then
 * Serve, which blocks until Stop is called from another thread.
 */
#include "qervo/results_page/results_service.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <thread>

#include "qervo/page_accounts/page_accounts.h"
#include "qervo/results_page/csv_cells.h"
#include "qervo/results_page/day_chart.h"
#include "qervo/results_page/pg_pool.h"
#include "qervo/results_page/photo_thumbnails.h"
#include "qervo/results_page/results_query.h"

namespace {

constexpr char kCookie[] = "qervo_session";
constexpr int kPageRows = 50;
// The upper bound for a requested page, and the fixed limit for one look at new tests.
constexpr int kLongestPage = 200;
// CsvRoute takes a batch with fewer rows than this as the last one, so the query limit and that
// comparison must use the same number.
constexpr int kCsvBatch = 2000;
constexpr int kThumbnailHeight = 72;
constexpr std::size_t kThumbnailBudget = 32u << 20;
// The count includes the last day itself.
constexpr int kChartDaysWithoutPeriod = 31;

// The page with its inline style and script, and the Content-Security-Policy
// that lets exactly those run (by their hashes) and nothing from elsewhere.
struct PageText {
    std::string html;
    std::string policy;
};

// The browser hashes the exact text between the tags, blanks and line breaks included, so nothing
// may be trimmed here. The match is greedy and runs from the first opening tag to the last closing
// one: the page must hold one block of each kind, and its opening tag must have no attributes.
std::string Sha256Source(const QString& html, const QString& tag) {
    const QRegularExpression block("<" + tag + ">(.*)</" + tag + ">",
                                   QRegularExpression::DotMatchesEverythingOption);
    const QString text = block.match(html).captured(1);
    return "'sha256-" +
           QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)
               .toBase64()
               .toStdString() +
           "'";
}

// Reads the page from the program's own resources. The policy is computed from the same text that
// is served, so an edit to the script or style changes its hash along with it.
PageText LoadPage() {
    QFile file(":/qervo/results_page/results_page.html");
    file.open(QIODevice::ReadOnly);
    const QString html = QString::fromUtf8(file.readAll());
    PageText page;
    page.html = html.toStdString();
    // With default-src 'none', a kind of content without an entry of its own is blocked, so a page
    // that starts to use another kind needs one added here.
    page.policy = "default-src 'none'; script-src " + Sha256Source(html, "script") +
                  "; style-src " + Sha256Source(html, "style") +
                  "; img-src 'self'; connect-src 'self'; form-action 'self';"
                  " frame-ancestors 'none'; base-uri 'none'";
    return page;
}

// Finds one cookie in the Cookie header: from "a=1; qervo_session=abc" the name qervo_session
// gives "abc". The first match counts, and a missing cookie gives an empty string.
std::string CookieValue(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string pair = header.substr(at, end - at);
        // A piece of blanks alone finds no other character, and the erase then empties it.
        pair.erase(0, pair.find_first_not_of(' '));
        // The "=" is compared along with the name, so a cookie whose name only begins with this
        // one does not match.
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            return pair.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return {};
}

void SendJson(httplib::Response& response, const QJsonObject& json, int status = 200) {
    response.status = status;
    response.set_content(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

void SendError(httplib::Response& response, int status, const std::string& why) {
    SendJson(response, QJsonObject{{"error", QString::fromStdString(why)}}, status);
}

QString Text(const std::string& text) {
    // The size is passed along, so a zero byte inside the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds one list row for the page. Whole numbers go out as doubles, which hold them exactly up to
// 2^53, far beyond any test time in seconds. The colour is an empty string when the result is over
// neither threshold.
QJsonObject RowJson(const TestRow& row) {
    const ResultColour colour = ColourOf(row);
    return QJsonObject{
        {"station", Text(row.station)},
        {"test_time", static_cast<double>(row.testTime)},
        {"id", Text(row.subjectId)},
        {"name", Text(row.subjectName)},
        {"date", Text(row.date)},
        {"time", Text(row.time)},
        {"result", Text(ResultText(row))},
        {"mode", Text(ModeText(row))},
        {"colour", colour == ResultColour::OverHigh  ? "high"
                   : colour == ResultColour::OverLow ? "low"
                                                     : ""},
        {"photo", row.hasPhoto},
        {"arrival", static_cast<double>(row.arrival)},
        {"identified", Identified(row)},
    };
}

QJsonObject CountsJson(const ColourCounts& counts) {
    return QJsonObject{{"tests", static_cast<double>(counts.tests)},
                       {"over_low", static_cast<double>(counts.overLow)},
                       {"over_high", static_cast<double>(counts.overHigh)}};
}

QJsonObject SummaryJson(const SummaryOutcome& summary) {
    QJsonArray stations;
    for (const StationCount& station : summary.stations) {
        QJsonObject json = CountsJson(station.counts);
        json.insert("station", Text(station.station));
        // The two thresholds and the unit are sent together or not at all. Only lowThreshold is
        // tested, so a summary that sets it must set highThreshold too.
        if (station.lowThreshold) {
            json.insert("low_threshold", static_cast<double>(*station.lowThreshold));
            json.insert("high_threshold", static_cast<double>(*station.highThreshold));
            json.insert("unit", Text(station.unit));
        }
        json.insert("threshold_pairs", static_cast<double>(station.thresholdPairs));
        stations.append(json);
    }
    QJsonArray months;
    for (const PeriodCount& month : summary.months) {
        QJsonObject json = CountsJson(month.counts);
        json.insert("month", Text(month.month));
        months.append(json);
    }
    return QJsonObject{{"stations", stations}, {"months", months}};
}

QJsonArray RowsJson(const std::vector<TestRow>& rows) {
    QJsonArray array;
    for (const TestRow& row : rows) {
        array.append(RowJson(row));
    }
    return array;
}

// Wraps the request's parameters for the filter reader. The lookup holds the request by reference
// and must not outlive it.
ParamLookup ParamsOf(const httplib::Request& request) {
    return [&request](const std::string& name) -> std::optional<std::string> {
        if (!request.has_param(name.c_str())) {
            return std::nullopt;
        }
        std::string value = request.get_param_value(name.c_str());
        // A field sent empty counts as not given, so a blank form field reads the same as one left
        // out.
        if (value.empty()) {
            return std::nullopt;
        }
        return value;
    };
}

// A form posted from another site's page (its Origin names another host) is
// refused; the cookie's SameSite=Strict already keeps sessions out of it, this
// keeps a foreign page from signing a browser in to an account of its choosing.
bool FromOwnPage(const httplib::Request& request) {
    const std::string origin = request.get_header_value("Origin");
    if (origin.empty()) {
        return true;  // not sent by a browser's cross-site form
    }
    const std::size_t scheme = origin.find("://");
    return scheme != std::string::npos &&
           origin.substr(scheme + 3) == request.get_header_value("Host");
}

// The configured zone wins; without one the machine's own zone is used, both for the database
// sessions and for Today.
std::string SiteTimeZone(const std::string& chosen) {
    if (!chosen.empty()) {
        return chosen;
    }
    return QTimeZone::systemTimeZoneId().toStdString();
}

}  // namespace

struct ResultsService::Parts {
    explicit Parts(ResultsServiceSettings chosen)
        : settings(std::move(chosen)),
          timeZone(SiteTimeZone(settings.timeZone)),
          pool(settings.connection, timeZone),
          thumbnails(kThumbnailBudget),
          page(LoadPage()) {}

    // Members are built in the order they are declared: timeZone is derived from settings, and
    // pool takes its values from both, so these three must keep their order. They are destroyed in
    // reverse, the server before the pool its handlers use.
    ResultsServiceSettings settings;
    std::string timeZone;
    PgPool pool;
    ThumbnailCache thumbnails;
    PageText page;
    httplib::Server server;
    // The server's stop does nothing before it listens: a stop that comes
    // first (from another thread) keeps it from starting, or is repeated until
    // the listening has begun and ended.
    std::atomic<bool> stopping{false};
    std::atomic<bool> serving{false};

    // A database connection and the signed-in viewer of a request, or the
    // answer already given (503 without a database, 401 without a session).
    struct Viewer {
        // Held for as long as the viewer exists, so the handler's queries run on the session that
        // checked the cookie.
        std::unique_ptr<PgPool::Lease> lease;
        std::string account;
    };
    std::optional<Viewer> SignedIn(const httplib::Request& request, httplib::Response& response);
    // A signed-in viewer and the request's filter; none, with the answer
    // (401 or 400) already given, when either is missing.
    struct FilteredView {
        Viewer viewer;
        FilterReading reading;
    };
    std::optional<FilteredView> SignedInWithFilter(const httplib::Request& request,
                                                   httplib::Response& response);

    void Routes();
    void ServePage(httplib::Response& response) const;
    void SignInRoute(const httplib::Request& request, httplib::Response& response);
    void SignOutRoute(const httplib::Request& request, httplib::Response& response);
    void TestsRoute(const httplib::Request& request, httplib::Response& response);
    void NewRoute(const httplib::Request& request, httplib::Response& response);
    void ChartRoute(const httplib::Request& request, httplib::Response& response);
    void SummaryRoute(const httplib::Request& request, httplib::Response& response);
    void PhotoRoute(const httplib::Request& request, httplib::Response& response);
    void CsvRoute(const httplib::Request& request, httplib::Response& response);
    std::string SessionCookie(const std::string& token, long long seconds) const;
    std::string Today() const;
};

// Takes a session from the pool, then looks up the account for the cookie's token in it. When this
// returns nothing the answer is already written, and the caller must simply return.
std::optional<ResultsService::Parts::Viewer> ResultsService::Parts::SignedIn(
    const httplib::Request& request, httplib::Response& response) {
    Viewer viewer;
    viewer.lease = pool.Acquire();
    // Acquire hands out a lease even when connecting failed, so this comes before any query.
    if (!(*viewer.lease)->connected()) {
        SendError(response, 503, "the results database does not answer");
        return std::nullopt;
    }
    const std::optional<std::string> account =
        SessionAccount(**viewer.lease, CookieValue(request, kCookie));
    if (!account) {
        SendError(response, 401, "sign in first");
        return std::nullopt;
    }
    viewer.account = *account;
    return viewer;
}

// Checks the sign-in before the filter, so a request without a session gets 401 whatever its
// parameters hold.
std::optional<ResultsService::Parts::FilteredView> ResultsService::Parts::SignedInWithFilter(
    const httplib::Request& request, httplib::Response& response) {
    std::optional<Viewer> viewer = SignedIn(request, response);
    if (!viewer) {
        return std::nullopt;
    }
    FilterReading reading = ReadPageFilter(ParamsOf(request));
    if (!reading.ok) {
        SendError(response, 400, reading.error);
        return std::nullopt;
    }
    // The lease moves along with the viewer, so the session stays out of the pool until the
    // handler is done with it.
    return FilteredView{std::move(*viewer), std::move(reading)};
}

// Builds the cookie for both signing in and signing out; a lifetime of 0 seconds makes the browser
// drop it. HttpOnly hides it from the page's script, and Secure depends on the settings because a
// browser does not send such a cookie over plain HTTP to a remote host.
std::string ResultsService::Parts::SessionCookie(const std::string& token,
                                                 long long seconds) const {
    return std::string(kCookie) + "=" + token + "; Path=/; Max-Age=" + std::to_string(seconds) +
           "; HttpOnly; SameSite=Strict" + (settings.secureCookie ? "; Secure" : "");
}

// Gives the date in the site's zone, not in UTC: at 23:30 UTC a site one hour ahead already has
// the next day. An unknown zone name falls back to the machine's local time.
std::string ResultsService::Parts::Today() const {
    const QTimeZone zone(QByteArray::fromStdString(timeZone));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return (zone.isValid() ? now.toTimeZone(zone) : now.toLocalTime())
        .date()
        .toString(Qt::ISODate)
        .toStdString();
}

void ResultsService::Parts::ServePage(httplib::Response& response) const {
    response.set_header("Content-Security-Policy", page.policy);
    response.set_content(page.html, "text/html; charset=utf-8");
}

void ResultsService::Parts::SignInRoute(const httplib::Request& request,
                                        httplib::Response& response) {
    // Tested before the name and password are read or a database session is taken.
    if (!FromOwnPage(request)) {
        SendError(response, 403, "sign in from the results page itself");
        return;
    }
    const std::string name = request.get_param_value("name");
    const std::string password = request.get_param_value("password");
    const std::unique_ptr<PgPool::Lease> lease = pool.Acquire();
    if (!(*lease)->connected()) {
        SendError(response, 503, "the results database does not answer");
        return;
    }
    const SignInOutcome outcome = SignIn(**lease, name, password, settings.sessionLifetime);
    switch (outcome.kind) {
        case SignInOutcome::Kind::SignedIn:
            // The browser keeps the cookie as long as the session lifetime in the settings,
            // converted to whole seconds.
            response.set_header(
                "Set-Cookie",
                SessionCookie(outcome.token,
                              std::chrono::seconds(settings.sessionLifetime).count()));
            SendJson(response, QJsonObject{{"account", Text(name)}});
            return;
        // One message covers both cases, so the answer does not tell which of the two was wrong.
        case SignInOutcome::Kind::Refused:
            SendError(response, 401, "wrong name or password");
            return;
        case SignInOutcome::Kind::Throttled:
            SendError(response, 429, "too many failed sign-ins for this name: try again later");
            return;
        case SignInOutcome::Kind::Failed:
            SendError(response, 503, "the results database: " + outcome.error);
            return;
    }
}

// Needs no valid session, so signing out twice does no harm. The cookie is cleared even when the
// database does not answer.
void ResultsService::Parts::SignOutRoute(const httplib::Request& request,
                                         httplib::Response& response) {
    const std::unique_ptr<PgPool::Lease> lease = pool.Acquire();
    if ((*lease)->connected()) {
        SignOut(**lease, CookieValue(request, kCookie));
    }
    response.set_header("Set-Cookie", SessionCookie("", 0));
    SendJson(response, QJsonObject{{"signed_out", true}});
}

// Answers one page of the list, newest first. The page passes the returned "next" key back to get
// the rows after it, and "newest" tells it where to start looking for later arrivals.
void ResultsService::Parts::TestsRoute(const httplib::Request& request,
                                       httplib::Response& response) {
    std::optional<FilteredView> view = SignedInWithFilter(request, response);
    if (!view) {
        return;
    }
    Viewer& viewer = view->viewer;
    const FilterReading& reading = view->reading;
    int limit = kPageRows;
    if (request.has_param("limit")) {
        // Text that is no number reads as 0 and becomes 1; 500 becomes 200.
        limit = std::clamp(std::atoi(request.get_param_value("limit").c_str()), 1, kLongestPage);
    }
    PgSession& session = **viewer.lease;
    // The newest arrival is taken first: what arrives during the query is
    // then found by the page's next look for new tests.
    const std::optional<long long> newest = NewestArrival(session);
    const RowsOutcome rows = QueryPage(session, reading.filter, reading.after, limit);
    if (!newest || !rows.ok) {
        SendError(response, 503, "the results database: " + rows.error);
        return;
    }
    // A request that carries a continuation key is logged as "list-more", which tells paging on
    // from opening a list.
    LogAccess(session, viewer.account, reading.after ? "list-more" : "list",
              FilterJson(reading.filter));
    QJsonObject json{{"rows", RowsJson(rows.rows)}, {"newest", static_cast<double>(*newest)}};
    // A full page may have more behind it, so the key of its last row is sent. A list of exactly
    // 50 tests also gets a key at the default limit, and the page after it is empty.
    if (static_cast<int>(rows.rows.size()) == limit) {
        const TestRow& last = rows.rows.back();
        json.insert("next", QJsonObject{{"after_time", static_cast<double>(last.testTime)},
                                        {"after_station", Text(last.station)},
                                        {"after_id", Text(last.subjectId)}});
    }
    SendJson(response, json);
}

// Answers the tests that arrived after the number the page already knows. A missing or unreadable
// "since" reads as 0.
void ResultsService::Parts::NewRoute(const httplib::Request& request, httplib::Response& response) {
    std::optional<FilteredView> view = SignedInWithFilter(request, response);
    if (!view) {
        return;
    }
    Viewer& viewer = view->viewer;
    const FilterReading& reading = view->reading;
    const long long since = std::atoll(request.get_param_value("since").c_str());
    PgSession& session = **viewer.lease;
    // Read before the rows, as in TestsRoute. A test that arrives between the two queries can be
    // in this answer and, if the page asks again from this number, in the next one too, so the
    // receiver must cope with a repeated row.
    const std::optional<long long> newest = NewestArrival(session);
    const RowsOutcome rows = QueryArrivedSince(session, reading.filter, since, kLongestPage);
    if (!newest || !rows.ok) {
        SendError(response, 503, "the results database: " + rows.error);
        return;
    }
    // A look that finds nothing leaves no log entry, so repeated looks do not fill the log.
    if (!rows.rows.empty()) {
        LogAccess(session, viewer.account, "new", FilterJson(reading.filter));
    }
    SendJson(response,
             QJsonObject{{"rows", RowsJson(rows.rows)}, {"newest", static_cast<double>(*newest)}});
}

// Draws the chart for the filter's period, filling in a missing end or start. The completed filter
// is used for the query, the log and the drawing alike, so all three name the same days.
void ResultsService::Parts::ChartRoute(const httplib::Request& request,
                                       httplib::Response& response) {
    std::optional<FilteredView> view = SignedInWithFilter(request, response);
    if (!view) {
        return;
    }
    Viewer& viewer = view->viewer;
    FilterReading& reading = view->reading;
    // Without a period the chart shows the last month up to today.
    PageFilter& filter = reading.filter;
    const std::string today = Today();
    // The end must be set first, because a missing start is counted back from it.
    if (!filter.toDate) {
        filter.toDate = today;
    }
    if (!filter.fromDate) {
        // Goes back 30 days, which makes 31 with the end day: an end on the 31st of a month starts
        // on the 1st.
        filter.fromDate = QDate::fromString(QString::fromStdString(*filter.toDate), Qt::ISODate)
                              .addDays(1 - kChartDaysWithoutPeriod)
                              .toString(Qt::ISODate)
                              .toStdString();
    }
    PgSession& session = **viewer.lease;
    const DaysOutcome days = QueryDayCounts(session, filter);
    if (!days.ok) {
        SendError(response, 503, "the results database: " + days.error);
        return;
    }
    LogAccess(session, viewer.account, "chart", FilterJson(filter));
    response.set_content(DayChartSvg(days.days, *filter.fromDate, *filter.toDate), "image/svg+xml");
}

// The counts above the list: per station (with its thresholds) and per month.
void ResultsService::Parts::SummaryRoute(const httplib::Request& request,
                                         httplib::Response& response) {
    std::optional<FilteredView> view = SignedInWithFilter(request, response);
    if (!view) {
        return;
    }
    PgSession& session = **view->viewer.lease;
    const SummaryOutcome summary = QuerySummary(session, view->reading.filter);
    if (!summary.ok) {
        SendError(response, 503, "the results database: " + summary.error);
        return;
    }
    // Logged after the query, so an entry stands for counts that were read.
    LogAccess(session, view->viewer.account, "summary", FilterJson(view->reading.filter));
    SendJson(response, SummaryJson(summary));
}

// Serves one photo, either full size or as a small picture for the list. Small pictures are scaled
// once and then kept in the cache under the test's key; full-size ones are read from the database
// each time.
void ResultsService::Parts::PhotoRoute(const httplib::Request& request,
                                       httplib::Response& response) {
    std::optional<Viewer> viewer = SignedIn(request, response);
    if (!viewer) {
        return;
    }
    const std::string station = request.get_param_value("station");
    const std::string id = request.get_param_value("id");
    const long long testTime = std::atoll(request.get_param_value("test_time").c_str());
    const bool thumbnail = request.get_param_value("size") == "thumb";
    // The separator keeps different tests from sharing a key: without it, station "S1" with time
    // 23 and station "S12" with time 3 would both begin "S123".
    const std::string key = station + '\x1f' + std::to_string(testTime) + '\x1f' + id;
    PgSession& session = **viewer->lease;
    if (thumbnail) {
        // A kept picture saves reading and scaling the photo again; the sign-in has been checked
        // before this point.
        if (const std::optional<std::string> kept = thumbnails.Find(key)) {
            response.set_content(*kept, "image/jpeg");
            return;
        }
    } else {
        // Logged before the photo is read, so a request for a photo that does not exist is logged
        // as well.
        LogAccess(session, viewer->account, "photo",
                  QJsonDocument(QJsonObject{{"station", Text(station)},
                                            {"test_time", static_cast<double>(testTime)},
                                            {"id", Text(id)}})
                      .toJson(QJsonDocument::Compact)
                      .toStdString());
    }
    const PhotoOutcome photo = QueryPhoto(session, station, testTime, id);
    // A failed query gives 503, while a query that worked but found no test or no photo gives 404
    // below.
    if (!photo.ok) {
        SendError(response, 503, "the results database: " + photo.error);
        return;
    }
    if (!photo.jpeg) {
        SendError(response, 404, "no photo");
        return;
    }
    if (!thumbnail) {
        response.set_content(*photo.jpeg, "image/jpeg");
        return;
    }
    const std::optional<std::string> small = ScaledJpeg(*photo.jpeg, kThumbnailHeight);
    // Stored bytes that cannot be scaled are answered with 404 and never enter the cache.
    if (!small) {
        SendError(response, 404, "the photo is no picture");
        return;
    }
    thumbnails.Keep(key, *small);
    response.set_content(*small, "image/jpeg");
}

// Sends the whole filtered list as a file without holding it in memory: each call of the content
// provider queries one batch, writes it and remembers the last row for the next call.
void ResultsService::Parts::CsvRoute(const httplib::Request& request, httplib::Response& response) {
    std::optional<FilteredView> view = SignedInWithFilter(request, response);
    if (!view) {
        return;
    }
    Viewer& viewer = view->viewer;
    const FilterReading& reading = view->reading;
    // No list leaves without a log entry. This has to come before the download starts, because the
    // status can no longer be changed once the body is under way.
    if (!LogAccess(**viewer.lease, viewer.account, "csv", FilterJson(reading.filter))) {
        SendError(response, 503, "the results database does not answer");
        return;
    }
    // The list is written in batches, each continuing after the last row of
    // the one before, with the connection held until the last batch.
    struct Download {
        std::unique_ptr<PgPool::Lease> lease;
        PageFilter filter;
        std::optional<PageCursor> after;
        bool headerSent = false;
    };
    // The provider runs after this method has returned, so its state lives on the heap and is
    // shared by the copies of the lambda.
    auto download = std::make_shared<Download>();
    // Moved out of the viewer; otherwise the lease would end with this method while the batches
    // still need the session.
    download->lease = std::move(viewer.lease);
    download->filter = reading.filter;
    response.set_header("Content-Disposition", "attachment; filename=\"qervo-results.csv\"");
    // The server calls the provider again and again until it calls done or returns false.
    response.set_chunked_content_provider(
        "text/csv; charset=utf-8", [download](std::size_t, httplib::DataSink& sink) {
            std::string chunk;
            // The header goes out with the first batch, so an empty list still gives a file with
            // its column titles.
            if (!download->headerSent) {
                chunk = CsvHeader();
                download->headerSent = true;
            }
            const RowsOutcome rows =
                QueryPage(**download->lease, download->filter, download->after, kCsvBatch);
            if (!rows.ok) {
                return false;  // the download ends broken, not short and whole-looking
            }
            for (const TestRow& row : rows.rows) {
                chunk += CsvRow(row);
            }
            // The chunk is empty when the row count is an exact multiple of the batch size: 4000
            // rows give two full batches and a third with none. Nothing is written then, since a
            // chunk of length zero marks the end of a chunked body.
            if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) {
                return false;
            }
            // A batch that is not full is the last: 4500 rows come as 2000, 2000 and 500.
            if (static_cast<int>(rows.rows.size()) < kCsvBatch) {
                sink.done();
                return true;
            }
            const TestRow& last = rows.rows.back();
            // The next batch continues after this key, the same three fields that TestsRoute sends
            // as "next".
            download->after = PageCursor{last.testTime, last.station, last.subjectId};
            return true;
        });
}

// Binds each path to its handler. The lambdas hold this, which stays valid because Parts lives on
// the heap, owned by the service, and holds the server itself.
void ResultsService::Parts::Routes() {
    // Nothing of the page or its data is kept by a browser or a proxy.
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}});
    // Limits a request body to 16384 bytes; the posts here carry no more than a name and a
    // password.
    server.set_payload_max_length(16 * 1024);
    server.Get(
        "/", [this](const httplib::Request&, httplib::Response& response) { ServePage(response); });
    server.Post("/api/sign-in",
                [this](const httplib::Request& request, httplib::Response& response) {
                    SignInRoute(request, response);
                });
    server.Post("/api/sign-out",
                [this](const httplib::Request& request, httplib::Response& response) {
                    SignOutRoute(request, response);
                });
    // Tells the page whether its cookie still stands for a session: the account and the station
    // names if so, else the error that SignedIn has written.
    server.Get("/api/me", [this](const httplib::Request& request, httplib::Response& response) {
        if (std::optional<Viewer> viewer = SignedIn(request, response)) {
            QJsonArray stations;
            for (const std::string& name : QueryStations(**viewer->lease)) {
                stations.append(Text(name));
            }
            SendJson(response,
                     QJsonObject{{"account", Text(viewer->account)}, {"stations", stations}});
        }
    });
    server.Get("/api/tests", [this](const httplib::Request& request, httplib::Response& response) {
        TestsRoute(request, response);
    });
    server.Get("/api/new", [this](const httplib::Request& request, httplib::Response& response) {
        NewRoute(request, response);
    });
    server.Get("/api/chart.svg",
               [this](const httplib::Request& request, httplib::Response& response) {
                   ChartRoute(request, response);
               });
    server.Get("/api/summary",
               [this](const httplib::Request& request, httplib::Response& response) {
                   SummaryRoute(request, response);
               });
    server.Get("/api/photo", [this](const httplib::Request& request, httplib::Response& response) {
        PhotoRoute(request, response);
    });
    server.Get("/api/tests.csv",
               [this](const httplib::Request& request, httplib::Response& response) {
                   CsvRoute(request, response);
               });
}

ResultsService::ResultsService(ResultsServiceSettings settings)
    : parts_(std::make_unique<Parts>(std::move(settings))) {
    parts_->Routes();
}

// Ends a running Serve before Parts, and the server in it, is destroyed.
ResultsService::~ResultsService() {
    Stop();
}

// Claims the port without serving yet, so a caller can learn the number before Serve blocks. Port
// 0 takes any free port and returns the one chosen; on failure the result is negative and error_
// holds the message.
int ResultsService::Bind() {
    const ResultsServiceSettings& settings = parts_->settings;
    const int port =
        settings.port == 0
            ? parts_->server.bind_to_any_port(settings.address.c_str())
            : (parts_->server.bind_to_port(settings.address.c_str(), settings.port) ? settings.port
                                                                                    : -1);
    if (port < 0) {
        error_ = "cannot listen on " + settings.address + ":" + std::to_string(settings.port);
    }
    return port;
}

// Blocks while the server listens, so Bind must have succeeded before.
void ResultsService::Serve() {
    // Set before stopping is read, while Stop sets stopping before it reads serving. Whatever the
    // timing, either this method sees the stop and does not listen, or Stop sees it serving and
    // keeps trying.
    parts_->serving = true;
    if (!parts_->stopping) {
        parts_->server.listen_after_bind();
    }
    parts_->serving = false;
}

// Returns once Serve has left its listening, or at once when Serve is not running. The flag stays
// set, so a later Serve returns without listening.
void ResultsService::Stop() {
    parts_->stopping = true;
    while (parts_->serving) {
        // Repeated every 10 milliseconds, since a stop that comes just before the listening begins
        // has no effect.
        parts_->server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
