// The testing programme on the page: each station's analyzer status (its
// last check, the next check's due date, out of service). A person's cases
// are part of the person's page (person_routes.cpp), read through the
// schema's page_person_cases.
#include <QJsonArray>
#include <QJsonObject>

#include "site/results_page/json_text.h"
#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"

namespace {

void DevicesRoute(httplib::Response& response, Viewer& viewer, const std::string& zone) {
    const std::string format = "'YYYY-MM-DD HH24:MI'";
    PgSession& session = viewer.Reads();
    const PgResult rows = session.Run(
        "SELECT s.station, s.device, coalesce(to_char(s.due AT TIME ZONE $1, " + format +
            "), ''),"
            " s.out_of_service OR s.due IS NULL OR s.due <= now(),"
            " coalesce(to_char(l.last_check AT TIME ZONE $1, " +
            format +
            "), ''),"
            " coalesce(l.last_passed::text, '')"
            " FROM qervo.device_status s"
            " LEFT JOIN qervo.device_last_check l ON l.station = s.station AND l.device = s.device"
            " ORDER BY s.station",
        {PgParam::Text(zone)});
    if (!rows.ok) {
        SendQueryFailure(response, session, "the devices", rows.error);
        return;
    }
    QJsonArray devices;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const std::string passed = rows.Text(r, 5);
        devices.append(QJsonObject{
            {"station", Text(rows.Text(r, 0))},
            {"device", Text(rows.Text(r, 1))},
            {"due", Text(rows.Text(r, 2))},
            {"out_of_service", rows.Text(r, 3) == "t"},
            {"last_check", Text(rows.Text(r, 4))},
            {"last_check_passed", passed == "true" ? "passed"
                                  : passed.empty() ? ""
                                                   : "failed"},
        });
    }
    SendJson(response, QJsonObject{{"devices", devices}});
}

}  // namespace

void AddProgrammeRoutes(RouteGuard& guard, ServiceContext& context) {
    const std::string zone = context.timeZone;
    // Each station's analyzer: its last check, the next due, in or out of service.
    guard.View("/api/devices", Capability::SeeOutcomes,
               [zone](const httplib::Request&, httplib::Response& response, Viewer& viewer) {
                   DevicesRoute(response, viewer, zone);
               });
}
