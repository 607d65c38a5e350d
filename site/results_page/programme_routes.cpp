// The testing programme on the page: one person's history (every test of an
// ID with the case it belongs to, and the ID's cases, newest first) and each
// station's analyzer status (its last check, the next check's due date, out
// of service). A person's history is personal data: each view is logged.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"

namespace {

constexpr int kHistoryRows = 500;
constexpr std::size_t kLongestId = 64;

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const char* OutcomeText(const std::string& outcome) {
    static const char* const kTexts[] = {"open",    "confirmed", "not confirmed",
                                         "refused", "late",      "cancelled: device check failed"};
    const int code = outcome.empty() ? -1 : outcome[0] - '0';
    return outcome.size() == 1 && code >= 0 && code <= 5 ? kTexts[code] : "";
}

// Every test of `id`, newest first, with the case it opened or confirmed.
QJsonArray PersonTests(PgSession& session, const std::string& id, const std::string& zone,
                       bool& ok) {
    const PgResult rows = session.Run(
        "SELECT t.station, extract(epoch FROM t.test_time)::bigint, t.subject_name,"
        " to_char(t.test_time AT TIME ZONE $2, 'YYYY-MM-DD HH24:MI:SS'), t.mode, t.verdict,"
        " t.unit_code, t.value, c.case_number, c.outcome,"
        " CASE WHEN c.case_number IS NULL THEN '' WHEN c.screening_time = t.test_time"
        " THEN 'screening' ELSE 'confirmation' END"
        " FROM qervo.test t LEFT JOIN qervo.programme_case c ON c.station = t.station"
        " AND c.subject_id = t.subject_id"
        " AND (c.screening_time = t.test_time OR c.confirmation_time = t.test_time)"
        " WHERE t.subject_id = $1 ORDER BY t.test_time DESC LIMIT " +
            std::to_string(kHistoryRows),
        {PgParam::Text(id), PgParam::Text(zone)});
    ok = rows.ok;
    QJsonArray tests;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        TestRow row;
        row.mode = std::atoi(rows.Text(r, 4).c_str());
        row.verdict = std::atoi(rows.Text(r, 5).c_str());
        row.unitCode = std::atoi(rows.Text(r, 6).c_str());
        row.value = std::strtof(rows.Text(r, 7).c_str(), nullptr);
        tests.append(QJsonObject{
            {"station", Text(rows.Text(r, 0))},
            {"test_time", static_cast<double>(std::atoll(rows.Text(r, 1).c_str()))},
            {"name", Text(rows.Text(r, 2))},
            {"time", Text(rows.Text(r, 3))},
            {"result", Text(ResultText(row))},
            {"case", Text(rows.Text(r, 8))},
            {"outcome", OutcomeText(rows.Text(r, 9))},
            {"role", Text(rows.Text(r, 10))},
        });
    }
    return tests;
}

QJsonArray PersonCases(PgSession& session, const std::string& id, const std::string& zone,
                       bool& ok) {
    const std::string format = "'YYYY-MM-DD HH24:MI:SS'";
    const PgResult rows = session.Run(
        "SELECT station, case_number, device, screening_reading,"
        " to_char(screening_time AT TIME ZONE $2, " +
            format +
            "),"
            " to_char(wait_ends AT TIME ZONE $2, " +
            format +
            "),"
            " to_char(window_ends AT TIME ZONE $2, " +
            format +
            "),"
            " coalesce(confirmation_reading, ''),"
            " coalesce(to_char(confirmation_start AT TIME ZONE $2, " +
            format +
            "), ''),"
            " outcome, remarks"
            " FROM qervo.programme_case WHERE subject_id = $1"
            " ORDER BY screening_time DESC LIMIT " +
            std::to_string(kHistoryRows),
        {PgParam::Text(id), PgParam::Text(zone)});
    ok = ok && rows.ok;
    QJsonArray cases;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        cases.append(QJsonObject{
            {"station", Text(rows.Text(r, 0))},
            {"case", Text(rows.Text(r, 1))},
            {"device", Text(rows.Text(r, 2))},
            {"screening", Text(rows.Text(r, 3))},
            {"screening_time", Text(rows.Text(r, 4))},
            {"wait_ends", Text(rows.Text(r, 5))},
            {"window_ends", Text(rows.Text(r, 6))},
            {"confirmation", Text(rows.Text(r, 7))},
            {"confirmation_start", Text(rows.Text(r, 8))},
            {"outcome", OutcomeText(rows.Text(r, 9))},
            {"remarks", Text(rows.Text(r, 10))},
        });
    }
    return cases;
}

void PersonRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer,
                 const std::string& zone) {
    const std::string id = request.get_param_value("id");
    if (id.empty() || id.size() > kLongestId) {
        SendError(response, 400, "id is the person's ID, 1 to 64 characters");
        return;
    }
    PgSession& session = viewer.Reads();
    bool ok = false;
    const QJsonArray tests = PersonTests(session, id, zone, ok);
    const QJsonArray cases = PersonCases(session, id, zone, ok);
    if (!ok) {
        SendQueryFailure(response, session, "the person's history", "");
        return;
    }
    const QJsonObject filter{{"id", Text(id)}};
    if (!LogAccess(viewer.session(), viewer.account, "person",
                   QString::fromUtf8(QJsonDocument(filter).toJson(QJsonDocument::Compact))
                       .toStdString())) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    SendJson(response, QJsonObject{{"id", Text(id)}, {"tests", tests}, {"cases", cases}});
}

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
    // A person's tests with their cases, as the programme keeps them.
    guard.View("/api/person/cases", Capability::SeeReadings,
               [zone](const httplib::Request& request, httplib::Response& response,
                      Viewer& viewer) { PersonRoute(request, response, viewer, zone); });
    // Each station's analyzer: its last check, the next due, in or out of service.
    guard.View("/api/devices", Capability::SeeOutcomes,
               [zone](const httplib::Request&, httplib::Response& response, Viewer& viewer) {
                   DevicesRoute(response, viewer, zone);
               });
}
