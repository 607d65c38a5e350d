// The period report as a PDF, for those who see readings. One is drawn at a
// time (a second asks again in a moment), so reports never hold the request
// threads others need; the period is at most a year.
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

#include "site/results_page/period_report.h"
#include "site/results_page/route_guard.h"

namespace {

// Compared with >=, so the two dates may lie at most 365 days apart: 2024-01-01 to 2024-12-31
// passes, 2024-01-01 to 2025-01-01 (366) is refused, and equal dates (0) pass.
constexpr qint64 kLongestPeriodDays = 366;

void ReportRoute(ServiceContext& context, const httplib::Request& request,
                 httplib::Response& response, Viewer& viewer) {
    const FilterReading reading = ReadPageFilter(ParamsOf(request));
    // Both optionals are dereferenced below, so a filter that reads well but lacks either date has
    // to end here.
    if (!reading.ok || !reading.filter.fromDate || !reading.filter.toDate) {
        SendError(
            response, 400,
            reading.ok ? "a report needs its period: from and to (YYYY-MM-DD)" : reading.error);
        return;
    }
    const std::string& from = *reading.filter.fromDate;
    const std::string& to = *reading.filter.toDate;
    const qint64 days = QDate::fromString(QString::fromStdString(from), Qt::ISODate)
                            .daysTo(QDate::fromString(QString::fromStdString(to), Qt::ISODate));
    if (days < 0 || days >= kLongestPeriodDays) {
        SendError(response, 400, "a report's period runs forward and lasts at most a year");
        return;
    }
    // Taken without waiting, and only after the 400 checks, so a malformed request never competes
    // for it. It is held until the function returns, covering query, access log and drawing, and
    // every early return releases it.
    std::unique_lock drawing(context.reportDrawing, std::try_to_lock);
    if (!drawing.owns_lock()) {
        SendError(response, 503, "another report is being made: try again in a moment");
        return;
    }
    PgSession& session = viewer.Reads();
    ReportReading report = QueryPeriodReport(session, from, to);
    if (!report.ok) {
        SendQueryFailure(response, session, "the report", report.error);
        return;
    }
    // Set after the query, whose result supplies the whole report, and before the drawing that
    // uses it.
    report.report.madeBy = viewer.account;
    const std::string period = QJsonDocument(QJsonObject{{"from", QString::fromStdString(from)},
                                                         {"to", QString::fromStdString(to)}})
                                   .toJson(QJsonDocument::Compact)
                                   .toStdString();
    // The access is logged before any of the report goes into the response: without a log entry no
    // PDF is sent. A drawing that fails afterwards still leaves its entry.
    if (!LogAccess(viewer.session(), viewer.account, "report", period)) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    const std::string pdf = PeriodReportPdf(report.report);
    if (pdf.empty()) {
        SendError(response, 500, "the report could not be drawn");
        return;
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"qervo-report-" + from + "-" + to + ".pdf\"");
    response.set_content(pdf, "application/pdf");
}

}  // namespace

void AddReportRoute(RouteGuard& guard, ServiceContext& context) {
    // The context is captured by reference, since requests must contend for the same
    // reportDrawing; it has to outlive the route.
    guard.View("/api/report.pdf", Capability::SeeReadings,
               [&context](const httplib::Request& request, httplib::Response& response,
                          Viewer& viewer) { ReportRoute(context, request, response, viewer); });
}
