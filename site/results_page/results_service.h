#pragma once
// The results page's HTTP service: the page itself, sign-in and sign-out, and
// for a signed-in viewer only the filtered list (JSON, continued by key), the
// tests that arrived since a given arrival number, the chart of tests and
// positives per day (SVG), a test's photo (thumbnail or full size) and the
// CSV of the filtered list. Every view of results goes into the access log.
// Requests are read by the front door (http_front.h), within its bounds, and
// answered on its request threads, each with a database connection of the
// pool; nothing is shared between them but the pool, the thumbnail cache and
// the hashing slots of sign-in. The routes live by area (sign-in, the list
// and new tests, the chart, the photos, the CSV) behind one guard
// (route_guard.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ResultsServiceSettings {
    std::string connection;  // libpq connection string (a member of qervo_page)
    std::string address = "127.0.0.1";
    int port = 8080;  // 0: any free port (tests)
    std::chrono::minutes sessionLifetime{480};
    bool secureCookie = false;  // behind a TLS proxy: cookies only over HTTPS
    std::string timeZone;       // the site's (e.g. "Europe/Berlin"); empty: this machine's
    // The names the page is reached by (the Host header, without its port);
    // empty: the listening address and "localhost".
    std::vector<std::string> hostNames;
    // Connections one address may hold open at once (a proxy in front counts
    // as one address: give it the proxy's own limit).
    int connectionsPerAddress = 32;
    // The reverse proxy's address, whose X-Real-IP header then names the
    // client (for the sign-in throttle); empty: no proxy is trusted.
    std::string proxyAddress;
    // The clock one-time passwords are judged by, in seconds since 1970;
    // empty: the system's (a test sets its own).
    std::function<std::int64_t()> clock;
    // The PBKDF2 iterations of the passwords the page makes; 0: the standard
    // cost (kPasswordIterations).
    int passwordIterations = 0;
};

class ResultsService {
  public:
    explicit ResultsService(ResultsServiceSettings settings);
    ~ResultsService();
    ResultsService(const ResultsService&) = delete;
    ResultsService& operator=(const ResultsService&) = delete;

    // Binds the listening socket; the port bound, or -1 (see error()).
    int Bind();
    // Serves until Stop (from another thread or a signal thread).
    void Serve();
    void Stop();
    const std::string& error() const { return error_; }

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::string error_;
};
