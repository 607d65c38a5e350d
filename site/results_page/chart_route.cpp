// The chart of tests and positives per day of the filtered period (SVG).
#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include "site/results_page/day_chart.h"
#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"

namespace {

// Counts both the first and the last day.
constexpr int kChartDaysWithoutPeriod = 31;

// Today's date in the named zone. A name Qt does not know falls back to the machine's local time,
// so the chart still gets a date.
std::string Today(const std::string& timeZone) {
    const QTimeZone zone(QByteArray::fromStdString(timeZone));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return (zone.isValid() ? now.toTimeZone(zone) : now.toLocalTime())
        .date()
        .toString(Qt::ISODate)
        .toStdString();
}

void ChartRoute(const ServiceContext& context, const httplib::Request& request,
                httplib::Response& response, Viewer& viewer) {
    FilterReading reading = ReadPageFilter(ParamsOf(request));
    if (!reading.ok) {
        SendError(response, 400, reading.error);
        return;
    }
    // Without a period the chart shows the last month up to today.
    PageFilter& filter = reading.filter;
    // The end is settled first because a missing start is counted back from it.
    if (!filter.toDate) {
        filter.toDate = Today(context.timeZone);
    }
    if (!filter.fromDate) {
        // With the end at 2024-03-31, 1 - 31 steps back 30 days to 2024-03-01, which makes 31 days
        // with both ends.
        filter.fromDate = QDate::fromString(QString::fromStdString(*filter.toDate), Qt::ISODate)
                              .addDays(1 - kChartDaysWithoutPeriod)
                              .toString(Qt::ISODate)
                              .toStdString();
    }
    // The counts may come from the viewer's reading connection, while the access log below is
    // written through viewer.session().
    PgSession& session = viewer.Reads();
    const DaysOutcome days = QueryDayCounts(session, filter);
    if (!days.ok) {
        SendQueryFailure(response, session, "the chart", days.error);
        return;
    }
    // Logged after the query and before the answer: a failed query leaves no entry, and a failed
    // entry withholds the chart.
    if (!LogAccess(viewer.session(), viewer.account, "chart", FilterJson(filter))) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    response.set_content(DayChartSvg(days.days, *filter.fromDate, *filter.toDate), "image/svg+xml");
}

}  // namespace

void AddChartRoute(RouteGuard& guard, ServiceContext& context) {
    guard.View("/api/chart.svg", Capability::SeeReadings,
               [&context](const httplib::Request& request, httplib::Response& response,
                          Viewer& viewer) { ChartRoute(context, request, response, viewer); });
}
