// How far each station's records were verified against its signed chains
// (qervo-central verify): "verified up to test N, HH:MM" in the site's time,
// or what differed. No personal data: the check's findings name no subject.
#include <QJsonArray>
#include <QJsonObject>

#include "site/results_page/json_text.h"
#include "site/results_page/route_guard.h"

namespace {

void EvidenceRoute(const httplib::Request&, httplib::Response& response, Viewer& viewer) {
    PgSession& session = viewer.Reads();
    const PgResult checks = session.Run(
        "SELECT station, verified_records, to_char(checked_at, 'HH24:MI'), finding"
        " FROM qervo.chain_check ORDER BY station");
    if (!checks.ok) {
        SendQueryFailure(response, session, "the evidence checks", checks.error);
        return;
    }
    QJsonArray stations;
    for (std::size_t row = 0; row < checks.rows.size(); ++row) {
        const std::string finding = checks.Text(row, 3);
        const std::string text =
            finding.empty()
                ? "verified up to test " + checks.Text(row, 1) + ", " + checks.Text(row, 2)
                : "not verified at " + checks.Text(row, 2) + ": " + finding;
        stations.append(QJsonObject{{"station", Text(checks.Text(row, 0))},
                                    {"text", Text(text)},
                                    {"verified", finding.empty()}});
    }
    SendJson(response, QJsonObject{{"stations", stations}});
}

}  // namespace

void AddEvidenceRoute(RouteGuard& guard, ServiceContext&) {
    guard.View("/api/evidence", Capability::SeeOutcomes, EvidenceRoute);
}
