#pragma once
// The results page's HTTP service: the page itself, sign-in and sign-out, and
// for a signed-in viewer only the filtered list (JSON, continued by key), the
// tests that arrived since a given arrival number, the chart of tests and
// positives per day (SVG), a test's photo (thumbnail or full size) and the
// CSV of the filtered list. Every view of results goes into the access log.
// Requests are served on cpp-httplib's thread pool, each with a database
// connection of the pool; nothing is shared between them but the pool and
// the thumbnail cache.
#include <chrono>
#include <memory>
#include <string>

struct ResultsServiceSettings {
    std::string connection;  // libpq connection string (a member of qervo_page)
    std::string address = "127.0.0.1";
    int port = 8080;  // 0: any free port (tests)
    std::chrono::minutes sessionLifetime{480};
    bool secureCookie = false;  // behind a TLS proxy: cookies only over HTTPS
    std::string timeZone;       // the site's (e.g. "Europe/Berlin"); empty: this machine's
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
