#pragma once
// The service's front door: accepts the connections, reads each request with
// its bounds and hands only whole requests to the request threads, which
// answer them through cpp-httplib's routing and write the answer back.
//
// cpp-httplib's own server gives every connection a thread from the moment it
// is accepted and reads a request line, a header line or a chunked body whole
// before it checks a limit, so a few slow or idle sockets stop the service and
// a long line costs its length in memory. Here one thread watches every
// connection while it sends its request (or idles between requests), with a
// deadline for the whole request, a cap on the connections of one address and
// on all of them, and limits that refuse a request as soon as it passes them:
// the request line, the head, and the body (a chunked body is refused: the
// page never sends one). The request threads never wait for a client to send.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

struct FrontLimits {
    // From a connection's opening (or the end of its last answer) to its
    // request read whole, body included.
    std::chrono::milliseconds requestTime{10000};
    // Each write of an answer (a client that stops reading is dropped).
    std::chrono::milliseconds writeTime{10000};
    std::size_t requestLineBytes = 8 * 1024;
    std::size_t headBytes = 16 * 1024;  // request line and headers
    std::size_t bodyBytes = 16 * 1024;
    int connectionsPerAddress = 32;
    int connections = 900;
    int requestThreads = 8;
    int requestsPerConnection = 100;
};

// cpp-httplib's routing and answering, fed one request at a time.
class RouteTable : public httplib::Server {
  public:
    RouteTable();
    // Answers the one request `stream` holds; false when the connection is to
    // be closed.
    bool Answer(httplib::Stream& stream, bool lastOnConnection);
};

class HttpFront {
  public:
    HttpFront(RouteTable& routes, FrontLimits limits);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Listens on `address`:`port` (0: any free port); the port, or -1 with error().
    int Bind(const std::string& address, int port);
    // Serves until Stop (from another thread or a signal thread).
    void Serve();
    // Ends Serve; safe before Serve has begun and more than once.
    void Stop();
    const std::string& error() const { return error_; }

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
    std::string error_;
};
