// The auditor's part of the page: the newest rows of the access log (who saw
// which results), of the admin log (who changed which account) and of the
// notifier's log (each message and each attempt to deliver it). Reading
// them is itself a view that goes into the access log.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "site/results_page/json_text.h"
#include "site/results_page/route_guard.h"

namespace {

constexpr long long kLogRows = 200;
constexpr long long kMostLogRows = 1000;

// The newest `limit` rows of a log as objects of `columns`; the statement
// is one of the fixed ones below.
void LogRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer,
              const char* what, const char* sql, const std::vector<const char*>& columns) {
    const std::optional<long long> limit = NumberParam(request, "limit", 1, kMostLogRows, kLogRows);
    if (!limit) {
        SendError(response, 400, "limit is a number of rows from 1 to 1000");
        return;
    }
    PgSession& session = viewer.Reads();
    const PgResult rows = session.Run(sql, {PgParam::Text(std::to_string(*limit))});
    if (!rows.ok) {
        SendQueryFailure(response, session, what, rows.error);
        return;
    }
    if (!LogAccess(viewer.session(), viewer.account, what, "{}")) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    QJsonArray array;
    for (std::size_t row = 0; row < rows.rows.size(); ++row) {
        QJsonObject object;
        for (std::size_t column = 0; column < columns.size(); ++column) {
            object.insert(columns[column], Text(rows.Text(row, column)));
        }
        array.append(object);
    }
    SendJson(response, QJsonObject{{"rows", array}});
}

}  // namespace

void AddLogRoutes(RouteGuard& guard, ServiceContext&) {
    guard.View("/api/log/access", Capability::ReadLogs,
               [](const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
                   LogRoute(request, response, viewer, "access-log",
                            "SELECT to_char(at, 'YYYY-MM-DD HH24:MI:SS'), account, what,"
                            " filter::text FROM qervo.page_access ORDER BY id DESC LIMIT $1::int",
                            {"at", "account", "what", "filter"});
               });
    guard.View("/api/log/notify", Capability::ReadLogs,
               [](const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
                   LogRoute(request, response, viewer, "notify-log",
                            "SELECT to_char(at, 'YYYY-MM-DD HH24:MI:SS'), channel, destination,"
                            " what, attempt::text, idempotency_key::text, detail"
                            " FROM qervo.notify_log ORDER BY id DESC LIMIT $1::int",
                            {"at", "channel", "destination", "what", "attempt", "key", "detail"});
               });
    guard.View("/api/log/admin", Capability::ReadLogs,
               [](const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
                   LogRoute(request, response, viewer, "admin-log",
                            "SELECT to_char(at, 'YYYY-MM-DD HH24:MI:SS'), account, action,"
                            " target, detail::text FROM qervo.page_admin_log"
                            " ORDER BY id DESC LIMIT $1::int",
                            {"at", "account", "action", "target", "detail"});
               });
}
