// A test's photo: full size (a view of its own in the access log) or as the
// list's thumbnail, scaled on the server and kept in the cache.
#include <QJsonDocument>
#include <QJsonObject>

#include "site/results_page/results_query.h"
#include "site/results_page/route_guard.h"

namespace {

// In pixels; a lower photo keeps its size.
constexpr int kThumbnailHeight = 72;
// Counted in bytes, so an ID with multi-byte UTF-8 characters reaches the limit with fewer
// characters.
constexpr std::size_t kLongestText = 64;

std::string PhotoJson(const std::string& station, long long testTime, const std::string& id) {
    return QJsonDocument(QJsonObject{{"station", QString::fromStdString(station)},
                                     {"test_time", static_cast<double>(testTime)},
                                     {"id", QString::fromStdString(id)}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// The two sizes part early: a thumbnail tries the cache and writes no log row here, while a
// full-size view must be logged before the photo is read. Both then share the query and its error
// answers.
void PhotoRoute(ServiceContext& context, const httplib::Request& request,
                httplib::Response& response, Viewer& viewer) {
    const std::string station = request.get_param_value("station");
    const std::string id = request.get_param_value("id");
    const std::optional<long long> testTime = NumberParam(request, "test_time", 0, kLatestTime, 0);
    if (!testTime || station.size() > kLongestText || id.size() > kLongestText) {
        SendError(response, 400, "a photo is named by station, test_time (seconds) and id");
        return;
    }
    const bool thumbnail = request.get_param_value("size") == "thumb";
    // The separator keeps neighbouring fields from running together: station "A1" at 5 and station
    // "A" at 15 would otherwise both begin "A15".
    const std::string key = station + '\x1f' + std::to_string(*testTime) + '\x1f' + id;
    PgSession& session = viewer.Reads();
    if (thumbnail) {
        if (const std::optional<std::string> kept = context.thumbnails.Find(key)) {
            response.set_content(*kept, "image/jpeg");
            return;
        }
    } else if (!LogAccess(viewer.session(), viewer.account, "photo",
                          PhotoJson(station, *testTime, id))) {
        // Without its log row the photo is not shown. As logging comes first, a row can also stand
        // for a photo that turns out to be absent.
        SendError(response, 503, kAccessLogAway);
        return;
    }
    const PhotoOutcome photo = QueryPhoto(session, station, *testTime, id);
    if (!photo.ok) {
        SendQueryFailure(response, session, "a photo", photo.error);
        return;
    }
    if (!photo.jpeg) {
        SendError(response, 404, "no photo");
        return;
    }
    if (!thumbnail) {
        response.set_content(*photo.jpeg, "image/jpeg");
        return;
    }
    const std::optional<std::string> small = ScaledJpeg(*photo.jpeg, kThumbnailHeight);
    if (!small) {
        SendError(response, 404, "the photo is no picture");
        return;
    }
    // Only a finished thumbnail is kept, so failures are tried again on the next request.
    context.thumbnails.Keep(key, *small);
    response.set_content(*small, "image/jpeg");
}

}  // namespace

// The handler holds context by reference, so context must outlive the registered route.
void AddPhotoRoute(RouteGuard& guard, ServiceContext& context) {
    guard.View("/api/photo", Capability::SeeReadings,
               [&context](const httplib::Request& request, httplib::Response& response,
                          Viewer& viewer) { PhotoRoute(context, request, response, viewer); });
}
