/*
 * Gathers a period's figures from the database into one struct and lays that struct out as PDF
 * bytes. The query half stamps the time, asks for day counts station by station, sorts them, then
 * adds confirmations and device checks, giving up at the first failure it meets. The drawing half
 * needs no session: a small painter class keeps a running vertical position, so the order of calls
 * is the order on paper. The query half leaves madeBy empty, so it prints blank unless it is set
 * between the two.
 */
#include "site/results_page/period_report.h"

#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <map>

#include "site/results_page/page_filter.h"

namespace {

std::vector<ReportLine> SortedLines(std::vector<ReportLine> lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const ReportLine& a, const ReportLine& b) {
        // Days are YYYY-MM-DD text, so string order is date order: "2024-09-30" sorts before
        // "2024-10-01".
        return a.day != b.day ? a.day < b.day : a.station < b.station;
    });
    return lines;
}

// Both statements run before either result is used; if one failed, false is returned with no row
// added to the report.
bool ReadProgrammeParts(PgSession& session, const std::string& from, const std::string& to,
                        PeriodReport& report) {
    // Both dates count as whole days: for 2024-03-01 to 2024-03-31 the bounds passed are midnight
    // on 1 March and midnight on 1 April, in the session's time zone.
    const std::vector<PgParam> period{PgParam::Text(from), PgParam::Text(to)};
    const PgResult confirmations = session.Run(
        "SELECT day, station, confirmations, confirmed_positive"
        " FROM qervo.page_report_confirmations($1::date::timestamptz,"
        " ($2::date + 1)::timestamptz) ORDER BY day, station",
        period);
    const PgResult checks = session.Run(
        "SELECT to_char(checked_at, 'YYYY-MM-DD HH24:MI'), station, device, outcome"
        " FROM qervo.page_report_device_checks($1::date::timestamptz,"
        " ($2::date + 1)::timestamptz) ORDER BY checked_at, station",
        period);
    if (!confirmations.ok || !checks.ok) {
        return false;
    }
    for (std::size_t row = 0; row < confirmations.rows.size(); ++row) {
        // The leading "0" lets an empty text read as 0 where std::stoll would throw; "12" becomes
        // "012", still 12 in base ten.
        report.confirmations.push_back({confirmations.Text(row, 0), confirmations.Text(row, 1),
                                        std::stoll("0" + confirmations.Text(row, 2)),
                                        std::stoll("0" + confirmations.Text(row, 3))});
    }
    for (std::size_t row = 0; row < checks.rows.size(); ++row) {
        report.deviceChecks.push_back(
            {checks.Text(row, 0), checks.Text(row, 1), checks.Text(row, 2), checks.Text(row, 3)});
    }
    return true;
}

}  // namespace

ReportReading QueryPeriodReport(PgSession& session, const std::string& from,
                                const std::string& to) {
    // ok turns true only after the last part is read. An early return leaves a partly filled
    // report, so ok must be checked first.
    ReportReading reading;
    reading.report.from = from;
    reading.report.to = to;
    // Time and zone come from the same session as the day bounds, so the printed stamp matches the
    // report's dates.
    const PgResult made =
        session.Run("SELECT to_char(now(), 'YYYY-MM-DD HH24:MI'), current_setting('TimeZone')");
    if (!made.ok) {
        reading.error = made.error;
        return reading;
    }
    reading.report.madeAt = made.Text(0, 0);
    reading.report.timeZone = made.Text(0, 1);
    // The days of each station through the list's own day counts, so the
    // report's positives are the page's.
    for (const std::string& station : QueryStations(session)) {
        // The level stays Any and the kind unset, so only dates and station narrow the count.
        PageFilter filter;
        filter.fromDate = from;
        filter.toDate = to;
        filter.station = station;
        const DaysOutcome days = QueryDayCounts(session, filter);
        if (!days.ok) {
            reading.error = days.error;
            return reading;
        }
        for (const DayCount& day : days.days) {
            reading.report.lines.push_back({day.day, station, day.counts});
        }
    }
    // The lines arrive grouped by station and are regrouped by day here.
    reading.report.lines = SortedLines(std::move(reading.report.lines));
    if (!ReadProgrammeParts(session, from, to, reading.report)) {
        reading.error = session.error();
        return reading;
    }
    reading.ok = true;
    return reading;
}

namespace {

// Lines of text in columns down A4 pages, a new page when one is full.
class ReportPainter {
  public:
    // The writer's resolution and page layout must be set before this, since both heights are
    // measured once, in the writer's pixels: at 300 dpi a line is 300 * 16 / 72 = 66. The writer
    // must outlive this object.
    explicit ReportPainter(QPdfWriter& writer) : writer_(writer), painter_(&writer) {
        height_ = writer.height();
        lineHeight_ = writer.resolution() * 16 / 72;  // 16 points
        SetFont(10, false);
    }
    bool active() const { return painter_.isActive(); }

    void Heading(const QString& text, int points) {
        Space(1);
        SetFont(points, true);
        Line({text}, {0});
        // Text() sets no font of its own and relies on the regular 10 points being restored here.
        SetFont(10, false);
    }
    void Text(const QString& text) { Line({text}, {0}); }
    // One row of cells at the given column offsets (in points).
    void Row(const QStringList& cells, const std::vector<int>& columns, bool bold = false) {
        SetFont(10, bold);
        Line(cells, columns);
        SetFont(10, false);
    }
    // Counts in half lines, and starts no page itself; the next Line() checks whether it still
    // fits.
    void Space(int lines) { y_ += lines * lineHeight_ / 2; }
    void End() { painter_.end(); }

  private:
    void SetFont(int points, bool bold) {
        QFont font("DejaVu Sans");
        font.setPointSize(points);
        font.setBold(bold);
        // No ligatures: "fi" stays two letters for a reader that copies or
        // searches the report's text.
        font.setStyleStrategy(QFont::PreferNoShaping);
        painter_.setFont(font);
    }
    void Line(const QStringList& cells, const std::vector<int>& columns) {
        // The check comes before y_ moves, so a line that would pass the bottom goes whole onto
        // the next page, with its baseline one line height down.
        if (y_ + lineHeight_ > height_) {
            writer_.newPage();
            y_ = 0;
        }
        y_ += lineHeight_;
        // The shorter list decides, so a cell without a column is not drawn. Multiplying before
        // dividing keeps the precision: 90 points at 300 dpi give 375 pixels, where 300 / 72 first
        // would give 360.
        for (int at = 0; at < cells.size() && at < static_cast<int>(columns.size()); ++at) {
            painter_.drawText(columns[static_cast<std::size_t>(at)] * writer_.resolution() / 72, y_,
                              cells[at]);
        }
    }

    QPdfWriter& writer_;
    QPainter painter_;
    int height_ = 0;
    int lineHeight_ = 0;
    // Baseline of the last line drawn, in pixels from the top; 0 on a fresh page.
    int y_ = 0;
};

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString N(long long number) {
    return QString::number(number);
}

void DrawDays(ReportPainter& page, const PeriodReport& report) {
    const std::vector<int> columns{0, 90, 260, 330, 420};
    page.Heading("Tests per day and station", 12);
    page.Row({"Day", "Station", "Tests", "Positives", "Over high"}, columns, true);
    if (report.lines.empty()) {
        page.Text("No tests in this period.");
    }
    // Summed while the rows are drawn; the map also puts the second table in station order.
    std::map<std::string, ColourCounts> totals;
    for (const ReportLine& line : report.lines) {
        // With 3 over low and 2 over high this gives 5 positives, which holds only while overLow
        // leaves out the tests counted in overHigh.
        const long long positives = line.counts.overLow + line.counts.overHigh;
        page.Row({Q(line.day), Q(line.station), N(line.counts.tests), N(positives),
                  N(line.counts.overHigh)},
                 columns);
        ColourCounts& total = totals[line.station];
        total.tests += line.counts.tests;
        total.overLow += line.counts.overLow;
        total.overHigh += line.counts.overHigh;
    }
    page.Heading("Each station in the period", 12);
    // The figures use the same offsets as in the table above, so they line up beneath it.
    page.Row({"Station", "Tests", "Positives", "Over high"}, {0, 260, 330, 420}, true);
    for (const auto& [station, total] : totals) {
        page.Row({Q(station), N(total.tests), N(total.overLow + total.overHigh), N(total.overHigh)},
                 {0, 260, 330, 420});
    }
}

void DrawProgramme(ReportPainter& page, const PeriodReport& report) {
    page.Heading("Confirmation tests", 12);
    if (report.confirmations.empty()) {
        page.Text("None recorded in this period.");
    } else {
        const std::vector<int> columns{0, 90, 260, 360};
        page.Row({"Day", "Station", "Confirmations", "Confirmed positive"}, columns, true);
        // Drawn in the order the query returned, by day and then station.
        for (const ReportConfirmations& line : report.confirmations) {
            page.Row(
                {Q(line.day), Q(line.station), N(line.confirmations), N(line.confirmedPositive)},
                columns);
        }
    }
    page.Heading("Device checks", 12);
    if (report.deviceChecks.empty()) {
        page.Text("None recorded in this period.");
    } else {
        const std::vector<int> columns{0, 110, 260, 380};
        page.Row({"Checked", "Station", "Device", "Outcome"}, columns, true);
        for (const ReportDeviceCheck& check : report.deviceChecks) {
            page.Row({Q(check.checkedAt), Q(check.station), Q(check.device), Q(check.outcome)},
                     columns);
        }
    }
}

}  // namespace

std::string PeriodReportPdf(const PeriodReport& report) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle("QERVO results: period report " + Q(report.from) + " to " + Q(report.to));
        writer.setCreator("qervo-results");
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
        ReportPainter page(writer);
        // Returning here yields the empty string that tells the caller drawing failed.
        if (!page.active()) {
            return {};
        }
        page.Heading("QERVO results: period report", 16);
        page.Text("Period: " + Q(report.from) + " to " + Q(report.to) + " (" + Q(report.timeZone) +
                  ")");
        page.Text("Made " + Q(report.madeAt) + " by " + Q(report.madeBy));
        page.Text("Positives: over the low threshold, or a Fast test's FAIL.");
        DrawDays(page, report);
        DrawProgramme(page, report);
        // Ending the painter makes Qt write the rest of the document into the buffer, so bytes may
        // be read only after this.
        page.End();
    }
    return bytes.toStdString();
}
