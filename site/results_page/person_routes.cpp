// One person's history: every test of one ID across the stations, newest
// first, as the role may see it, with the person's cases for those who see
// readings; and the subject-access export of everything stored of that ID
// (every test with its reading and photo, and the cases), for a person's
// request under data-protection law. Each is a row of the access log before
// anything is answered.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "site/results_page/json_text.h"
#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"
#include "site/results_page/row_views.h"

namespace {

constexpr int kPersonRows = 1000;
constexpr int kExportBatch = 500;
constexpr std::size_t kLongestId = 64;

std::string Compact(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// The ID a request names; empty (and answered) when it names none.
std::string PersonId(const httplib::Request& request, httplib::Response& response) {
    std::string id = request.get_param_value("id");
    if (id.empty() || id.size() > kLongestId) {
        SendError(response, 400, "a person is named by id (1 to 64 characters)");
        return {};
    }
    return id;
}

std::string IdJson(const std::string& id) {
    return Compact(QJsonObject{{"id", Text(id)}});
}

// The person's cases from the testing programme (none before it exists).
bool PersonCases(PgSession& session, const std::string& id, QJsonArray& cases) {
    const PgResult found = session.Run(
        "SELECT to_char(opened_at, 'YYYY-MM-DD HH24:MI:SS'), station, state, detail"
        " FROM qervo.page_person_cases($1) ORDER BY opened_at DESC",
        {PgParam::Text(id)});
    if (!found.ok) {
        return false;
    }
    for (std::size_t row = 0; row < found.rows.size(); ++row) {
        cases.append(QJsonObject{{"opened", Text(found.Text(row, 0))},
                                 {"station", Text(found.Text(row, 1))},
                                 {"state", Text(found.Text(row, 2))},
                                 {"detail", Text(found.Text(row, 3))}});
    }
    return true;
}

void PersonRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
    const std::string id = PersonId(request, response);
    if (id.empty()) {
        return;
    }
    PageFilter filter;
    filter.subjectId = id;
    PgSession& session = viewer.Reads();
    const RowsOutcome rows = QueryPage(session, filter, std::nullopt, kPersonRows);
    if (!rows.ok) {
        SendQueryFailure(response, session, "a person's tests", rows.error);
        return;
    }
    const bool readings = viewer.May(Capability::SeeReadings);
    QJsonArray shown;
    QJsonArray cases;
    std::string error;
    if (!RowsJsonFor(session, rows.rows, readings, shown, error) ||
        (readings && !PersonCases(session, id, cases))) {
        SendQueryFailure(response, session, "a person's outcomes", error);
        return;
    }
    if (!LogAccess(viewer.session(), viewer.account, "person", IdJson(id))) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    QJsonObject json{{"id", Text(id)},
                     {"rows", shown},
                     {"complete", static_cast<int>(rows.rows.size()) < kPersonRows}};
    if (readings) {
        json.insert("cases", cases);
    }
    SendJson(response, json);
}

// One test of the export: everything stored of it, its photo in base64.
QJsonObject ExportedTest(PgSession& session, const TestRow& row, bool& ok) {
    QJsonObject json = ReadingRowJson(row);
    json.remove("colour");
    json.insert("value", row.mode == 1 ? QJsonValue(static_cast<double>(row.value)) : QJsonValue());
    json.insert("low_threshold", static_cast<double>(row.lowThreshold));
    json.insert("high_threshold", static_cast<double>(row.highThreshold));
    if (row.hasPhoto) {
        const PhotoOutcome photo = QueryPhoto(session, row.station, row.testTime, row.subjectId);
        ok = photo.ok;
        if (photo.jpeg) {
            json.insert("photo_jpeg_base64",
                        QString::fromLatin1(QByteArray::fromStdString(*photo.jpeg).toBase64()));
        }
    }
    return json;
}

// The export written while the download runs: the head, then one test a
// chunk (so no more than one photo is held at a time), the tests read in
// batches that each continue after the last of the one before, then the end.
struct Export {
    std::unique_ptr<PgPool::Lease> lease;
    PageFilter filter;
    std::optional<PageCursor> after;
    std::string head;
    bool headSent = false;
    bool first = true;
    bool lastBatch = false;
    std::vector<TestRow> batch;
    std::size_t next = 0;
};

// Reads the next batch when the one in hand is written; false when the
// database failed.
bool FillBatch(Export& exported) {
    if (exported.next < exported.batch.size() || exported.lastBatch) {
        return true;
    }
    RowsOutcome rows = QueryPage(**exported.lease, exported.filter, exported.after, kExportBatch);
    if (!rows.ok) {
        return false;
    }
    exported.lastBatch = static_cast<int>(rows.rows.size()) < kExportBatch;
    if (!rows.rows.empty()) {
        const TestRow& end = rows.rows.back();
        exported.after = PageCursor{end.testTime, end.station, end.subjectId};
    }
    exported.batch = std::move(rows.rows);
    exported.next = 0;
    return true;
}

bool NextExportChunk(Export& exported, std::string& chunk, bool& last) {
    if (!exported.headSent) {
        exported.headSent = true;
        chunk = exported.head;
        return true;
    }
    if (!FillBatch(exported)) {
        return false;
    }
    if (exported.next < exported.batch.size()) {
        bool ok = true;
        const QJsonObject test = ExportedTest(**exported.lease, exported.batch[exported.next], ok);
        if (!ok) {
            return false;
        }
        ++exported.next;
        chunk = (exported.first ? "\n" : ",\n") + Compact(test);
        exported.first = false;
        return true;
    }
    chunk = "\n]}\n";
    last = true;
    return true;
}

void ExportRoute(const ServiceContext& context, const httplib::Request& request,
                 httplib::Response& response, Viewer& viewer) {
    const std::string id = PersonId(request, response);
    if (id.empty()) {
        return;
    }
    PgSession& session = viewer.Reads();
    QJsonArray cases;
    if (!PersonCases(session, id, cases)) {
        SendQueryFailure(response, session, "a person's cases", session.error());
        return;
    }
    if (!LogAccess(viewer.session(), viewer.account, "export", IdJson(id))) {
        SendError(response, 503, kAccessLogAway);
        return;
    }
    auto exported = std::make_shared<Export>();
    exported->filter.subjectId = id;
    std::string head = Compact(QJsonObject{{"subject_id", Text(id)},
                                           {"exported_at", static_cast<double>(context.UnixNow())},
                                           {"exported_by", Text(viewer.account)},
                                           {"time_zone", Text(context.timeZone)},
                                           {"cases", cases}});
    head.pop_back();  // the object stays open for its tests
    exported->head = head + ",\"tests\":[";
    exported->lease = std::move(viewer.reader ? viewer.reader : viewer.lease);
    response.set_header("Content-Disposition", "attachment; filename=\"qervo-person.json\"");
    response.set_chunked_content_provider(
        "application/json", [exported](std::size_t, httplib::DataSink& sink) {
            std::string chunk;
            bool last = false;
            if (!NextExportChunk(*exported, chunk, last)) {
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

void AddPersonRoutes(RouteGuard& guard, ServiceContext& context) {
    guard.View("/api/person", Capability::SeeOutcomes, PersonRoute);
    guard.View("/api/person/export", Capability::SeeReadings,
               [&context](const httplib::Request& request, httplib::Response& response,
                          Viewer& viewer) { ExportRoute(context, request, response, viewer); });
}
