// The CSV of the filtered list, written in batches while the download runs.
#include "site/results_page/csv_cells.h"
#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"

namespace {

constexpr int kCsvBatch = 2000;

// The list in batches, each continuing after the last row of the one before,
// with the connection held until the last batch.
struct Download {
    std::unique_ptr<PgPool::Lease> lease;
    PageFilter filter;
    std::optional<PageCursor> after;
    RowsOutcome first;  // read before the answer begins
    bool firstSent = false;
};

// The next batch as CSV lines; false when the database failed mid-way.
bool NextBatch(Download& download, std::string& chunk, bool& last) {
    RowsOutcome rows;
    if (!download.firstSent) {
        rows = std::move(download.first);
        download.firstSent = true;
        chunk = CsvHeader();
    } else {
        rows = QueryPage(**download.lease, download.filter, download.after, kCsvBatch);
        if (!rows.ok) {
            return false;
        }
    }
    for (const TestRow& row : rows.rows) {
        chunk += CsvRow(row);
    }
    last = static_cast<int>(rows.rows.size()) < kCsvBatch;
    if (!last) {
        const TestRow& end = rows.rows.back();
        download.after = PageCursor{end.testTime, end.station, end.subjectId};
    }
    return true;
}

void CsvRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
    const FilterReading reading = ReadPageFilter(ParamsOf(request));
    if (!reading.ok) {
        SendError(response, 400, reading.error);
        return;
    }
    auto download = std::make_shared<Download>();
    download->filter = reading.filter;
    // The first batch is read before the answer begins, so a filter the
    // database cannot take is a 400, not a 200 with a cut stream.
    download->first = QueryPage(viewer.Reads(), download->filter, std::nullopt, kCsvBatch);
    if (!download->first.ok) {
        SendQueryFailure(response, viewer.Reads(), "the CSV", download->first.error);
        return;
    }
    if (!LogAccess(viewer.session(), viewer.account, "csv", FilterJson(reading.filter))) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    download->lease = std::move(viewer.reader ? viewer.reader : viewer.lease);
    response.set_header("Content-Disposition", "attachment; filename=\"qervo-results.csv\"");
    response.set_chunked_content_provider(
        "text/csv; charset=utf-8", [download](std::size_t, httplib::DataSink& sink) {
            std::string chunk;
            bool last = false;
            if (!NextBatch(*download, chunk, last)) {
                return false;  // the download ends broken, not short and whole-looking
            }
            if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) {
                return false;
            }
            if (last) {
                sink.done();
            }
            return true;
        });
}

}  // namespace

void AddCsvRoute(RouteGuard& guard, ServiceContext&) {
    guard.View("/api/tests.csv", Capability::SeeReadings, CsvRoute);
}
