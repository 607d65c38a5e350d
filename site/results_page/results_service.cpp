/*
 * Puts the web service together: it loads the page from the program's resources, sets the common
 * headers and limits, registers the routes and hands them to the front that serves them. One
 * private object owns the context, the page text, the route table, the guard and the front, so
 * handlers can refer to its members while the service lives. Construction registers the routes; a
 * caller then uses Bind, Serve and, from another thread, Stop.
 */
#include "site/results_page/results_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include "site/results_page/http_front.h"
#include "site/results_page/route_guard.h"

namespace {

constexpr int kRequestThreads = 8;

// The page with its inline style and script, and the Content-Security-Policy
// that lets exactly those run (by their hashes) and nothing from elsewhere.
struct PageText {
    std::string html;
    std::string policy;
};

// The browser hashes the exact text between the tags, so line breaks and blanks count too. The
// pattern wants a tag without attributes and reaches to the last closing tag, so the page has to
// hold one block of each kind.
std::string Sha256Source(const QString& html, const QString& tag) {
    const QRegularExpression block("<" + tag + ">(.*)</" + tag + ">",
                                   QRegularExpression::DotMatchesEverythingOption);
    const QString text = block.match(html).captured(1);
    return "'sha256-" +
           QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)
               .toBase64()
               .toStdString() +
           "'";
}

PageText LoadPage() {
    QFile file(":/qervo/results_page/results_page.html");
    file.open(QIODevice::ReadOnly);
    const QString html = QString::fromUtf8(file.readAll());
    PageText page;
    page.html = html.toStdString();
    page.policy = "default-src 'none'; script-src " + Sha256Source(html, "script") +
                  "; style-src " + Sha256Source(html, "style") +
                  "; img-src 'self'; connect-src 'self'; form-action 'self';"
                  " frame-ancestors 'none'; base-uri 'none'";
    return page;
}

// Both the front and the Keep-Alive header take their limits from here, so the two agree. Fields
// not set here keep the defaults of FrontLimits.
FrontLimits LimitsOf(const ResultsServiceSettings& settings) {
    FrontLimits limits;
    limits.connectionsPerAddress = settings.connectionsPerAddress;
    limits.requestThreads = kRequestThreads;
    return limits;
}

}  // namespace

// The order of the members matters: they are built as declared, and guard and front are given
// routes and context, which must exist by then. Destruction runs in reverse, so front goes before
// what it was given.
struct ResultsService::Parts {
    explicit Parts(ResultsServiceSettings chosen)
        : context(std::move(chosen)),
          page(LoadPage()),
          guard(routes, context),
          front(routes, LimitsOf(context.settings)) {}

    void Routes();

    ServiceContext context;
    PageText page;
    RouteTable routes;
    RouteGuard guard;
    HttpFront front;
};

void ResultsService::Parts::Routes() {
    // Nothing of the page or its data is kept by a browser or a proxy.
    routes.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}});
    // The front door has bounded the request already; this holds for any
    // way cpp-httplib might read a body itself.
    routes.set_payload_max_length(16 * 1024);
    // The Keep-Alive header it writes tells the front door's own terms.
    const FrontLimits limits = LimitsOf(context.settings);
    routes.set_keep_alive_max_count(static_cast<std::size_t>(limits.requestsPerConnection));
    routes.set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.requestTime).count());
    guard.Page("/", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy", page.policy);
        response.set_content(page.html, "text/html; charset=utf-8");
    });
    AddSignInRoutes(guard, context);
    AddListRoutes(guard, context);
    AddChartRoute(guard, context);
    AddSummaryRoute(guard, context);
    AddEvidenceRoute(guard, context);
    AddPhotoRoute(guard, context);
    AddCsvRoute(guard, context);
    AddProgrammeRoutes(guard, context);
    AddPersonRoutes(guard, context);
    AddAccountRoutes(guard, context);
    AddLogRoutes(guard, context);
    AddReportRoute(guard, context);
}

ResultsService::ResultsService(ResultsServiceSettings settings)
    : parts_(std::make_unique<Parts>(std::move(settings))) {
    parts_->Routes();
}

ResultsService::~ResultsService() {
    // Stop comes before parts_ is destroyed, and may reach the front a second time after a
    // caller's own Stop.
    Stop();
}

int ResultsService::Bind() {
    const ResultsServiceSettings& settings = parts_->context.settings;
    const int port = parts_->front.Bind(settings.address, settings.port);
    if (port < 0) {
        // Copied on failure only: a later successful Bind leaves the earlier text in error_, so
        // judge by the returned port.
        error_ = parts_->front.error();
    }
    return port;
}

void ResultsService::Serve() {
    parts_->front.Serve();
}

void ResultsService::Stop() {
    parts_->front.Stop();
}
