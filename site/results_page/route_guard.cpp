/*
 * Checks requests before a route's own code sees them, and holds the context and helpers the
 * routes share. Registering a route wraps its handler: Admitted judges the host name, the origin
 * and the parameters, and for viewer routes SignedIn then finds the session and the role is
 * compared with the needed capability. The step that refuses a request also writes the answer, so
 * callers simply return. A handler that needs a viewer receives it with its database connections
 * already leased.
 */
#include "site/results_page/route_guard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "site/page_accounts/password_hash.h"

Q_LOGGING_CATEGORY(resultsLog, "qervo.results")

namespace {

constexpr std::size_t kThumbnailBudget = 32u << 20;
// Slow password hashes at once: the other request threads keep answering.
constexpr int kHashingSlots = 2;

std::string SiteTimeZone(const std::string& chosen) {
    if (!chosen.empty()) {
        return chosen;
    }
    return QTimeZone::systemTimeZoneId().toStdString();
}

std::string Lower(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 0x7f become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "name:port", "[v6]:port" or "name" without its port, in lower case.
std::string HostName(const std::string& host) {
    // "[::1]:8080" gives "::1"; a bracket that is not closed gives an empty name.
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        return close == std::string::npos ? std::string() : Lower(host.substr(1, close - 1));
    }
    const std::size_t colon = host.find(':');
    // Exactly one colon marks a port, so "localhost:8080" gives "localhost". Two or more mean a
    // bare IPv6 address, which is kept whole.
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        return Lower(host.substr(0, colon));
    }
    return Lower(host);
}

}  // namespace

// The members are built in the order the header declares them, and later ones use earlier ones:
// the zone and the routes come from settings, the pool from both. Use settings here and not
// chosen, which has been moved from.
ServiceContext::ServiceContext(ResultsServiceSettings chosen)
    : settings(std::move(chosen)),
      timeZone(SiteTimeZone(settings.timeZone)),
      routes(RouteConnections(settings.connection)),
      pool(routes.writer, timeZone),
      thumbnails(kThumbnailBudget),
      hashing(kHashingSlots) {
    // Without a separate reader replicas stays empty, and Viewer::Reads falls back to the
    // primary's connection.
    if (routes.separate) {
        replicas.emplace(routes.reader, timeZone);
    }
}

std::int64_t ServiceContext::UnixNow() const {
    if (settings.clock) {
        return settings.clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int ServiceContext::PasswordIterations() const {
    return settings.passwordIterations > 0 ? settings.passwordIterations : kPasswordIterations;
}

void SendJson(httplib::Response& response, const QJsonObject& json, int status) {
    response.status = status;
    response.set_content(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

void SendError(httplib::Response& response, int status, const std::string& why) {
    SendJson(response, QJsonObject{{"error", QString::fromStdString(why)}}, status);
}

void SendQueryFailure(httplib::Response& response, PgSession& session, const std::string& what,
                      const std::string& databaseText) {
    // The connection is looked at first, because a lost one also makes a query fail, and that must
    // not be blamed on the request's values.
    if (!session.connected()) {
        SendError(response, 503, kDatabaseAway);
        return;
    }
    qCWarning(resultsLog).noquote()
        << "Results: the database refused" << what.c_str() << ":" << databaseText.c_str();
    SendError(response, 400, "the request cannot be answered: a value is outside what is stored");
}

// Decodes one character per round: the lead byte gives the length and the first bits, the
// following bytes add six bits each, and the resulting code point is then checked. An empty text
// passes.
bool CarriableText(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead == 0) {
            return false;
        }
        std::size_t length = 1;
        char32_t point = lead;
        if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            point = lead & 0x07;
        } else if (lead >= 0xe0) {
            // This branch also catches leads from 0xf5 to 0xff, which begin no UTF-8 character;
            // length 0 marks them for refusal below.
            length = lead <= 0xef ? 3 : 0;
            point = lead & 0x0f;
        } else if (lead >= 0xc2) {
            length = 2;
            point = lead & 0x1f;
        } else if (lead >= 0x80) {
            return false;  // a continuation byte, or an overlong lead
        }
        // A character cut off at the end of the text is refused here, before the loop could read
        // past it.
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[at + next]);
            if ((byte & 0xc0) != 0x80) {
                return false;
            }
            // For the bytes c3 a9 the lead leaves 3, and (3 << 6) | 0x29 gives 0xe9.
            point = (point << 6) | (byte & 0x3f);
        }
        // Indexed by length, the smallest code point that needs so many bytes. The bytes e0 80 80
        // decode to 0, below 0x800, and are refused as overlong. Surrogates and values above
        // 0x10ffff, such as f4 90 80 80, are refused as well.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
            return false;
        }
        at += length;
    }
    return true;
}

ParamLookup ParamsOf(const httplib::Request& request) {
    // The lookup refers to the request and must not outlive it. A parameter given without a value
    // counts as not given, so an empty form field sets no filter.
    return [&request](const std::string& name) -> std::optional<std::string> {
        if (!request.has_param(name.c_str())) {
            return std::nullopt;
        }
        std::string value = request.get_param_value(name.c_str());
        if (value.empty()) {
            return std::nullopt;
        }
        return value;
    };
}

// Both bounds are allowed values. Unlike in ParamsOf, a parameter that is present but empty is an
// error and does not take the fallback.
std::optional<long long> NumberParam(const httplib::Request& request, const char* name,
                                     long long low, long long high, long long fallback) {
    if (!request.has_param(name)) {
        return fallback;
    }
    const std::string text = request.get_param_value(name);
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // stop != end refuses trailing text such as "12x", and error covers numbers too big for long
    // long.
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::string CookieValue(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string pair = header.substr(at, end - at);
        pair.erase(0, pair.find_first_not_of(' '));
        // The "=" is part of the comparison, so a cookie whose name merely begins with this one
        // does not match. The first match wins, and further "=" signs stay in the value.
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            return pair.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return {};
}

// The header counts only when the peer itself is the configured proxy, since other clients could
// write what they like into it. If it is missing, empty or longer than 64 characters, the peer's
// address is used.
std::string RouteGuard::ClientAddress(const httplib::Request& request) const {
    const std::string& proxy = context_.settings.proxyAddress;
    if (!proxy.empty() && request.remote_addr == proxy) {
        std::string forwarded = request.get_header_value("X-Real-IP");
        if (!forwarded.empty() && forwarded.size() <= 64) {
            return forwarded;
        }
    }
    return request.remote_addr;
}

bool RouteGuard::Admitted(const httplib::Request& request, httplib::Response& response,
                          bool changes) const {
    // A page reached by a name the site did not give it is another site's
    // (a rebound DNS name): nothing of it is served.
    const std::string host = request.get_header_value("Host");
    std::vector<std::string> names = context_.settings.hostNames;
    // HostName returns lower case, so the configured names must be in lower case too; NameList
    // makes them so for the settings file. Naming hosts replaces the defaults, so "localhost" then
    // has to be listed if it is wanted.
    if (names.empty()) {
        names = {Lower(context_.settings.address), "localhost"};
    }
    if (std::find(names.begin(), names.end(), HostName(host)) == names.end()) {
        SendError(response, 400, "this page is not served under that name");
        return false;
    }
    // A form posted from another site's page (its Origin names another host)
    // is refused; the cookie's SameSite=Strict already keeps sessions out of
    // it, this keeps a foreign page from signing a browser in or out.
    const std::string origin = request.get_header_value("Origin");
    if (changes && !origin.empty()) {
        const std::size_t scheme = origin.find("://");
        if (scheme == std::string::npos || Lower(origin.substr(scheme + 3)) != Lower(host)) {
            SendError(response, 403, "use the results page itself");
            return false;
        }
    }
    // libpq stops a text at a NUL and the database refuses bytes that are no
    // UTF-8: such a parameter would be read as another value than the one
    // the access log could note.
    for (const auto& [name, value] : request.params) {
        if (!CarriableText(name) || !CarriableText(value)) {
            SendError(response, 400, "a parameter holds a NUL or a byte that is no UTF-8");
            return false;
        }
    }
    return true;
}

// Gives a viewer, or none with the answer already written: 401 when the look-up finds no session,
// 503 when the database cannot tell.
std::optional<Viewer> RouteGuard::SignedIn(const httplib::Request& request,
                                           httplib::Response& response) {
    const std::string token = CookieValue(request, kSessionCookie);
    // A connection of the pool may have gone stale while the database was
    // away: the look-up is tried once more on a fresh connection.
    for (int round = 0; round < 2; ++round) {
        Viewer viewer;
        viewer.lease = context_.pool.Acquire();
        if (!viewer.session().connected()) {
            break;
        }
        const SessionLookup lookup = SessionAccount(viewer.session(), token);
        if (lookup.kind == SessionLookup::Kind::None) {
            SendError(response, 401, "sign in first");
            return std::nullopt;
        }
        if (lookup.kind == SessionLookup::Kind::Found) {
            viewer.account = lookup.account;
            viewer.role = lookup.role;
            if (context_.replicas) {
                // The standby's connection is taken after the session is found, so requests
                // without one do not occupy it. If it is not connected the answer is 503; the
                // primary does not step in.
                viewer.reader = context_.replicas->Acquire();
                if (!viewer.Reads().connected()) {
                    break;
                }
            }
            return viewer;
        }
        if (viewer.session().connected()) {
            break;  // the database answered with an error: no retry helps
        }
        // Other idle connections may be as stale as the one that just failed, and the second round
        // should not be handed one of them.
        context_.pool.DropIdle();
    }
    SendError(response, 503, kDatabaseAway);
    return std::nullopt;
}

void RouteGuard::Page(const std::string& path, Open handler) {
    // The server keeps this lambda, which refers to the guard, so the guard must stay in place
    // while requests are answered.
    server_.Get(path, [this, handler = std::move(handler)](const httplib::Request& request,
                                                           httplib::Response& response) {
        if (Admitted(request, response, false)) {
            handler(request, response);
        }
    });
}

void RouteGuard::Action(const std::string& path, Open handler) {
    server_.Post(path, [this, handler = std::move(handler)](const httplib::Request& request,
                                                            httplib::Response& response) {
        if (Admitted(request, response, true)) {
            handler(request, response);
        }
    });
}

// The order decides the answer: 400 or 403 from Admitted before the session is looked up, then 401
// or 503, then 403 for the role. The viewer lives until the handler returns, so its leases are
// held for the whole request.
void RouteGuard::Serve(const httplib::Request& request, httplib::Response& response, bool changes,
                       Capability capability, const ForViewer& handler) {
    if (!Admitted(request, response, changes)) {
        return;
    }
    std::optional<Viewer> viewer = SignedIn(request, response);
    if (!viewer) {
        return;
    }
    // The role is checked here, on the server, for every route: the page
    // hiding a control is a courtesy, never the protection.
    if (!viewer->May(capability)) {
        SendError(response, 403,
                  "the role " + RoleName(viewer->role) + " may not use this part of the page");
        return;
    }
    handler(request, response, *viewer);
}

void RouteGuard::View(const std::string& path, Capability capability, ForViewer handler) {
    server_.Get(path, [this, capability, handler = std::move(handler)](
                          const httplib::Request& request, httplib::Response& response) {
        Serve(request, response, false, capability, handler);
    });
}

void RouteGuard::Change(const std::string& path, Capability capability, ForViewer handler) {
    server_.Post(path, [this, capability, handler = std::move(handler)](
                           const httplib::Request& request, httplib::Response& response) {
        Serve(request, response, true, capability, handler);
    });
}
