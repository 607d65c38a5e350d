// The counts above the list: per station (with its thresholds) and per month.
#include <QJsonArray>
#include <QJsonObject>

#include "site/results_page/json_text.h"
#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"

namespace {

// JSON numbers are doubles in Qt, hence the casts; counts stay exact up to 2^53.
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
        // Only the low threshold is tested before both are read, so a station must have either
        // both or neither. Without them the three keys are missing from its object, while
        // threshold_pairs is still sent.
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

// The order matters: the filter is checked before any query, and the access is logged before the
// counts leave. When the log entry cannot be written the answer is 503 and the counts already read
// are dropped. The query runs on the session of Reads(), the log entry on the viewer's session().
void SummaryRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
    const FilterReading reading = ReadPageFilter(ParamsOf(request));
    if (!reading.ok) {
        SendError(response, 400, reading.error);
        return;
    }
    PgSession& session = viewer.Reads();
    const SummaryOutcome summary = QuerySummary(session, reading.filter);
    if (!summary.ok) {
        SendQueryFailure(response, session, "the counts", summary.error);
        return;
    }
    if (!LogAccess(viewer.session(), viewer.account, "summary", FilterJson(reading.filter))) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    SendJson(response, SummaryJson(summary));
}

}  // namespace

// The context goes unused, as the handler gets its sessions from the Viewer.
void AddSummaryRoute(RouteGuard& guard, ServiceContext&) {
    guard.View("/api/summary", Capability::SeeReadings, SummaryRoute);
}
