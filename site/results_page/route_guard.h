#pragma once
// The one guard every route of the results service passes, and what the
// routes share: the service's context (settings, database pool, thumbnail
// cache, hashing slots) and the JSON answers.
//
// Every route: the Host must be one of the page's names, and every parameter
// must be text the database can carry (UTF-8 without NUL), or the answer is
// 400 before anything is looked up; a state-changing route also refuses a
// foreign Origin. A view route further needs a signed-in viewer: 401 without a
// session, 503 when the database is away (never 401 for that: the page then
// says the database is away instead of asking to sign in), and a role that
// may use it (page_roles.h): 403 otherwise, before anything is looked up.
#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "site/page_accounts/page_accounts.h"
#include "site/page_accounts/page_roles.h"
#include "site/results_page/connection_routes.h"
#include "site/results_page/page_filter.h"
#include "site/results_page/pg_pool.h"
#include "site/results_page/photo_thumbnails.h"
#include "site/results_page/results_service.h"

class QJsonObject;

inline constexpr char kSessionCookie[] = "qervo_session";
inline constexpr char kDatabaseAway[] = "the results database is away";
inline constexpr char kAccessLogAway[] =
    "the access log cannot be written, so nothing is shown: the results database is away";

// What the routes of every area share; lives as long as the service.
struct ServiceContext {
    explicit ServiceContext(ResultsServiceSettings chosen);

    ResultsServiceSettings settings;
    std::string timeZone;  // the site's, never empty
    ConnectionRoutes routes;
    PgPool pool;                     // the primary: sessions, sign-ins, the access log
    std::optional<PgPool> replicas;  // the results, when a standby is named
    ThumbnailCache thumbnails;
    HashingSlots hashing;
    std::mutex reportDrawing;  // one period report drawn at a time

    // Seconds since 1970 by the service's clock (a test sets its own).
    std::int64_t UnixNow() const;
    // The cost of the passwords the page makes.
    int PasswordIterations() const;
};

void SendJson(httplib::Response& response, const QJsonObject& json, int status = 200);
void SendError(httplib::Response& response, int status, const std::string& why);

// A failed query's answer in our own words: 503 when the connection broke,
// otherwise 400 (the database's text goes to the service's log only).
void SendQueryFailure(httplib::Response& response, PgSession& session, const std::string& what,
                      const std::string& databaseText);

// Whether `text` is UTF-8 without NUL: what libpq, text columns and jsonb carry.
bool CarriableText(const std::string& text);

// A request parameter, as a ParamLookup for the page's filter.
ParamLookup ParamsOf(const httplib::Request& request);

// Parameter `name` as a whole number from `low` to `high`; `fallback` when
// it is not given, none when it is not such a number.
std::optional<long long> NumberParam(const httplib::Request& request, const char* name,
                                     long long low, long long high, long long fallback);

// Test times a request may name: seconds from 1970 to the end of 9999.
inline constexpr long long kLatestTime = 253402300799;

// The database connections and the signed-in viewer of a request: what the
// service writes (the access log) goes through session(), the results are
// read through Reads() (a standby's connection when one is named).
struct Viewer {
    std::unique_ptr<PgPool::Lease> lease;   // the primary's
    std::unique_ptr<PgPool::Lease> reader;  // a standby's, when one is named
    std::string account;
    PageRole role = PageRole::Supervisor;
    PgSession& session() { return **lease; }
    PgSession& Reads() { return reader ? **reader : **lease; }
    bool May(Capability capability) const { return RoleMay(role, capability); }
};

class RouteGuard {
  public:
    RouteGuard(httplib::Server& server, ServiceContext& context)
        : server_(server), context_(context) {}

    using Open = std::function<void(const httplib::Request&, httplib::Response&)>;
    using ForViewer = std::function<void(const httplib::Request&, httplib::Response&, Viewer&)>;

    // A GET anyone may make (the page itself).
    void Page(const std::string& path, Open handler);
    // A POST that changes state (sign-in, sign-out): the Origin is checked too.
    void Action(const std::string& path, Open handler);
    // A GET of a signed-in viewer whose role has `capability`.
    void View(const std::string& path, Capability capability, ForViewer handler);
    // A POST of a signed-in viewer whose role has `capability` (the Origin
    // checked as for Action).
    void Change(const std::string& path, Capability capability, ForViewer handler);

    // The request's client address: the peer, or the trusted proxy's X-Real-IP.
    std::string ClientAddress(const httplib::Request& request) const;

  private:
    bool Admitted(const httplib::Request& request, httplib::Response& response, bool changes) const;
    std::optional<Viewer> SignedIn(const httplib::Request& request, httplib::Response& response);
    void Serve(const httplib::Request& request, httplib::Response& response, bool changes,
               Capability capability, const ForViewer& handler);

    httplib::Server& server_;
    ServiceContext& context_;
};

// The value of cookie `name` in the request's Cookie header ("" when none).
std::string CookieValue(const httplib::Request& request, const std::string& name);

// Registers each area's routes.
void AddSignInRoutes(RouteGuard& guard, ServiceContext& context);
void AddListRoutes(RouteGuard& guard, ServiceContext& context);
void AddChartRoute(RouteGuard& guard, ServiceContext& context);
void AddSummaryRoute(RouteGuard& guard, ServiceContext& context);
void AddEvidenceRoute(RouteGuard& guard, ServiceContext& context);
void AddPhotoRoute(RouteGuard& guard, ServiceContext& context);
void AddCsvRoute(RouteGuard& guard, ServiceContext& context);
// The testing programme: a person's history, each station's analyzer status.
void AddProgrammeRoutes(RouteGuard& guard, ServiceContext& context);
void AddAccountRoutes(RouteGuard& guard, ServiceContext& context);
void AddLogRoutes(RouteGuard& guard, ServiceContext& context);
void AddPersonRoutes(RouteGuard& guard, ServiceContext& context);
void AddReportRoute(RouteGuard& guard, ServiceContext& context);
