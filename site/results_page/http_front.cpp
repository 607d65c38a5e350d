/*
 * Accepts HTTP connections, gathers each request whole in memory and lets a pool of threads answer
 * it through cpp-httplib. One thread runs Loop::Run, which polls the sockets; Examine decides when
 * a buffer holds a request, and Dispatch queues it as a Job. A worker answers it over an
 * AnswerStream and reports back through `finished` and an eventfd, after which the loop closes the
 * connection or waits for its next request. Bind has to succeed before Serve, which blocks until
 * Stop.
 */
#include "site/results_page/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

RouteTable::RouteTable() {
    // cpp-httplib ends a streamed answer (the CSV) early once its own
    // listening socket is gone; it never listens here, so it is told of one
    // that no call ever uses.
    svr_sock_ = std::numeric_limits<socket_t>::max();
}

// True when the answer was written and the library did not ask to close, so the connection may
// carry another request. Worker threads call this on one shared table at the same time.
bool RouteTable::Answer(httplib::Stream& stream, bool lastOnConnection) {
    bool closed = false;
    const bool written = process_request(stream, lastOnConnection, closed, nullptr);
    return written && !closed;
}

namespace {

using Clock = std::chrono::steady_clock;

// One whole request, read by the front, as cpp-httplib reads a connection;
// the answer goes straight to the socket.
class AnswerStream : public httplib::Stream {
  public:
    // The descriptor is borrowed: the stream writes to it, and the loop closes it after the worker
    // has reported.
    AnswerStream(int fd, std::string request, std::chrono::milliseconds writeTime,
                 const std::string& peer, int peerPort, const std::string& local, int localPort)
        : fd_(fd),
          request_(std::move(request)),
          writeTime_(writeTime),
          peer_(peer),
          peerPort_(peerPort),
          local_(local),
          localPort_(localPort) {}

    bool is_readable() const override { return at_ < request_.size(); }
    bool is_writable() const override { return WaitWritable(); }

    // At the end of the request this returns 0, which the library takes as the end of input. It
    // cannot run on into a following request, because Dispatch has cut that off.
    ssize_t read(char* ptr, std::size_t size) override {
        const std::size_t count = std::min(size, request_.size() - at_);
        std::memcpy(ptr, request_.data() + at_, count);
        at_ += count;
        return static_cast<ssize_t>(count);
    }

    // Sends everything or returns -1. The socket does not block, so a full send buffer shows as
    // EAGAIN and is waited out; MSG_NOSIGNAL turns a vanished client into an error instead of a
    // SIGPIPE that would end the process.
    ssize_t write(const char* ptr, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t sent = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                done += static_cast<std::size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitWritable()) {
                    return -1;  // the client stopped reading
                }
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_;
        port = peerPort_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = local_;
        port = localPort_;
    }
    // cpp-httplib only compares this with select()'s descriptor limit; the
    // stream is read from memory and written by write(), so none is named.
    socket_t socket() const override { return -1; }

  private:
    // The time limit holds for one wait and not for the whole answer, so a long download goes on
    // as long as the client keeps taking bytes.
    bool WaitWritable() const {
        pollfd one{fd_, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&one, 1, static_cast<int>(writeTime_.count()));
        } while (ready < 0 && errno == EINTR);
        // An error or hang-up can wake poll without POLLOUT and counts as not writable.
        return ready > 0 && (one.revents & POLLOUT) != 0;
    }

    int fd_;
    std::string request_;
    std::size_t at_ = 0;
    std::chrono::milliseconds writeTime_;
    std::string peer_;
    int peerPort_;
    std::string local_;
    int localPort_;
};

// What the bytes read so far hold.
struct Examined {
    // More asks for further bytes, Whole gives a size to cut off, and Refused carries a status and
    // a text to answer before closing.
    enum class Kind { More, Whole, Refused };
    Kind kind = Kind::More;
    std::size_t size = 0;  // Whole: the request's bytes
    int status = 0;        // Refused
    const char* why = "";
};

// Keeps the pointer and not a copy, so `why` has to outlive the result; the callers pass literals.
Examined Refuse(int status, const char* why) {
    return {Examined::Kind::Refused, 0, status, why};
}

std::string Lower(std::string text) {
    // The unsigned parameter matters: std::tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The body's length from the head's headers (without the request line).
Examined BodyLength(const std::string& headers, const FrontLimits& limits, std::size_t& length) {
    // A second Content-Length is refused even if it repeats the first, so the body has one stated
    // end.
    bool lengthSeen = false;
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t end = headers.find("\r\n", at);
        // The last header comes without its CR LF, because Examine cuts the text off before the
        // blank line.
        if (end == std::string::npos) {
            end = headers.size();
        }
        const std::string line = headers.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return Refuse(400, "a header line has no colon");
        }
        const std::string name = Lower(line.substr(0, colon));
        // The front finds a body's end by its length alone and does not read chunks, so a chunked
        // body cannot be delimited here.
        if (name == "transfer-encoding") {
            return Refuse(411, "a request body needs a Content-Length");
        }
        if (name != "content-length") {
            continue;
        }
        const std::string value = Trimmed(line.substr(colon + 1));
        const char* last = value.data() + value.size();
        // The digits have to reach the end of the value: "12 34" stops at the space and is
        // refused, as are a sign and an empty value.
        if (lengthSeen || value.empty() ||
            std::from_chars(value.data(), last, length).ptr != last) {
            return Refuse(400, "the Content-Length is not one number");
        }
        lengthSeen = true;
        if (length > limits.bodyBytes) {
            return Refuse(413, "the request body is too large");
        }
    }
    // Kind More means no more here than "not refused". Without a Content-Length, `length` keeps
    // the caller's 0.
    return {};
}

// Looks at the whole buffer anew after each arrival, so no parsing state is kept between calls.
// The checks go from the request line to the head and then to the body, and each limit is applied
// even while its part is unfinished.
Examined Examine(const std::string& buffer, const FrontLimits& limits) {
    const std::size_t lineEnd = buffer.find("\r\n");
    if (lineEnd == std::string::npos) {
        return buffer.size() > limits.requestLineBytes ? Refuse(414, "the request line is too long")
                                                       : Examined{};
    }
    if (lineEnd > limits.requestLineBytes) {
        return Refuse(414, "the request line is too long");
    }
    const std::size_t headEnd = buffer.find("\r\n\r\n");
    // The 4 counts the blank line's bytes as part of the head. Too long a head is refused whether
    // or not its end has come; a short one without an end waits for more.
    if (headEnd == std::string::npos || headEnd + 4 > limits.headBytes) {
        return buffer.size() > limits.headBytes || headEnd != std::string::npos
                   ? Refuse(431, "the request's headers are too long")
                   : Examined{};
    }
    // Stops at the end of the head, as a body may hold any byte.
    for (std::size_t at = 0; at < headEnd; ++at) {
        const auto c = static_cast<unsigned char>(buffer[at]);
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7f) {
            return Refuse(400, "the request's head holds a control byte");
        }
    }
    std::size_t length = 0;
    // Without headers both positions are equal, and the subtraction would wrap to a huge length
    // and take in what follows the head.
    const std::string headers =
        lineEnd == headEnd ? std::string() : buffer.substr(lineEnd + 2, headEnd - lineEnd - 2);
    const Examined body = BodyLength(headers, limits, length);
    if (body.kind == Examined::Kind::Refused) {
        return body;
    }
    // With the head's end found at 60 and a Content-Length of 10, the request is 74 bytes; what
    // lies beyond belongs to the next one.
    const std::size_t whole = headEnd + 4 + length;
    if (buffer.size() < whole) {
        return {};
    }
    return {Examined::Kind::Whole, whole, 0, ""};
}

const char* Reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Service Unavailable";
    }
}

// A short answer the front gives by itself before it closes, sent as far as
// the socket takes it at once.
void SendRefusal(int fd, int status, const char* why) {
    // `why` is put into the JSON without escaping, so it must hold no quotes or backslashes.
    const std::string body = std::string("{\"error\":\"") + why + "\"}";
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
    // One attempt without waiting, its result ignored: this runs on the loop's thread, where a
    // slow client would hold up the other connections.
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
}

// For a family other than IPv4 and IPv6 the text is empty and `port` keeps the caller's value.
std::string AddressText(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    return text;
}

}  // namespace

// The connections and the counts per address belong to the thread in Run and need no lock. Workers
// share the two queues, each under its own mutex, and the eventfd; they must not touch a
// Connection.
struct HttpFront::Loop {
    Loop(RouteTable& table, FrontLimits chosen) : routes(table), limits(chosen) {}

    struct Connection {
        std::string peer;
        int peerPort = 0;
        std::string local;
        int localPort = 0;
        std::string buffer;
        // When an idle connection is closed. It is set on accepting and after each answer, not on
        // receiving, so a request has to be complete in this time however its bytes trickle in.
        Clock::time_point deadline;
        int served = 0;
        bool busy = false;  // with a request thread
    };
    // Holds copies of what a worker needs, so that it need not look into `connections`.
    struct Job {
        int fd = -1;
        std::string request;
        bool last = false;
        std::string peer;
        int peerPort = 0;
        std::string local;
        int localPort = 0;
    };
    struct Finished {
        int fd = -1;
        bool keep = false;
    };

    void Run();
    void Accept();
    void Receive(int fd, Connection& connection);
    void Dispatch(int fd, Connection& connection);
    void Close(int fd);
    void TakeFinished();
    void CloseExpired();
    int PollTimeout() const;
    void Work();
    void Wake() const;

    RouteTable& routes;
    FrontLimits limits;
    int listening = -1;
    int wake = -1;
    // Nothing sets this back to false, so a stopped front does not serve again.
    std::atomic<bool> stopping{false};
    std::atomic<bool> serving{false};
    std::unordered_map<int, Connection> connections;
    std::unordered_map<std::string, int> perAddress;

    std::mutex jobsMutex;
    std::condition_variable jobsReady;
    std::deque<Job> jobs;
    // Guarded by jobsMutex like the queue, so that a worker about to wait cannot miss the change.
    bool workersEnd = false;
    std::mutex finishedMutex;
    std::vector<Finished> finished;
};

void HttpFront::Loop::Wake() const {
    const std::uint64_t one = 1;
    // Adds one to the eventfd's counter, which makes it readable and ends the loop's poll.
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
}

void HttpFront::Loop::Close(int fd) {
    const auto found = connections.find(fd);
    if (found != connections.end()) {
        // The count is taken down first because the address text lives in the connection erased
        // below. References to that connection are dead after this call, so callers must not use
        // them again.
        if (--perAddress[found->second.peer] <= 0) {
            perAddress.erase(found->second.peer);
        }
        connections.erase(found);
    }
    ::close(fd);
}

void HttpFront::Loop::Accept() {
    // Takes every waiting client in one go; the listening socket does not block, so accept4 fails
    // once none is left.
    for (;;) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&address), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;  // none waits (or the table is full: tried again on the next wake)
        }
        Connection connection;
        connection.peer = AddressText(address, connection.peerPort);
        sockaddr_storage own{};
        socklen_t ownSize = sizeof own;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownSize);
        connection.local = AddressText(own, connection.localPort);
        // Looking up an unknown address creates an entry of 0. The branch below removes it again,
        // so refused clients do not make the map grow.
        if (perAddress[connection.peer] >= limits.connectionsPerAddress ||
            static_cast<int>(connections.size()) >= limits.connections) {
            if (perAddress[connection.peer] == 0) {
                perAddress.erase(connection.peer);
            }
            SendRefusal(fd, 503, "too many connections: try again later");
            ::close(fd);
            continue;
        }
        // Answers go out at once, not held back for more to send with them.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Counted once the connection is sure to be kept; Close takes it back.
        ++perAddress[connection.peer];
        connection.deadline = Clock::now() + limits.requestTime;
        connections.emplace(fd, std::move(connection));
    }
}

void HttpFront::Loop::Receive(int fd, Connection& connection) {
    // No more than the largest request and a little of the next is held.
    const std::size_t most = limits.headBytes + limits.bodyBytes + 4096;
    char chunk[16 * 1024];
    // Asking recv for zero bytes would return 0 and look like the client's close. An unfinished
    // request within the head and body limits leaves at least 4096 bytes of room.
    const std::size_t room = most > connection.buffer.size() ? most - connection.buffer.size() : 0;
    const ssize_t got = ::recv(fd, chunk, std::min(room, sizeof chunk), 0);
    // A 0 is the client's close. EAGAIN and EINTR just bring no bytes, and Dispatch then finds the
    // buffer as it was.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
        Close(fd);
        return;
    }
    if (got > 0) {
        connection.buffer.append(chunk, static_cast<std::size_t>(got));
    }
    Dispatch(fd, connection);
}

void HttpFront::Loop::Dispatch(int fd, Connection& connection) {
    const Examined examined = Examine(connection.buffer, limits);
    if (examined.kind == Examined::Kind::Refused) {
        SendRefusal(fd, examined.status, examined.why);
        Close(fd);
        return;
    }
    if (examined.kind == Examined::Kind::More) {
        return;
    }
    Job job;
    job.fd = fd;
    // Cuts off exactly one request. Bytes of a following one stay in the buffer until this one is
    // answered, which keeps the answers in order.
    job.request = connection.buffer.substr(0, examined.size);
    connection.buffer.erase(0, examined.size);
    // `served` does not yet count this request: with a limit of 100, the one sent when 99 are
    // served is the last.
    job.last = connection.served + 1 >= limits.requestsPerConnection;
    job.peer = connection.peer;
    job.peerPort = connection.peerPort;
    job.local = connection.local;
    job.localPort = connection.localPort;
    // From here until TakeFinished the loop neither polls nor expires the connection, so its
    // descriptor is not closed and given to another client while a worker writes to it.
    connection.busy = true;
    {
        const std::lock_guard lock(jobsMutex);
        jobs.push_back(std::move(job));
    }
    jobsReady.notify_one();
}

void HttpFront::Loop::TakeFinished() {
    std::uint64_t count = 0;
    // The counter is cleared before the list is taken. The other way round, a worker finishing in
    // between could have its wake-up swallowed and its result left lying.
    [[maybe_unused]] const ssize_t read = ::read(wake, &count, sizeof count);
    std::vector<Finished> done;
    {
        const std::lock_guard lock(finishedMutex);
        // The lock is held for the swap alone, so workers can report while the results are
        // handled.
        done.swap(finished);
    }
    for (const Finished& one : done) {
        const auto found = connections.find(one.fd);
        if (found == connections.end()) {
            continue;
        }
        if (!one.keep) {
            Close(one.fd);
            continue;
        }
        Connection& connection = found->second;
        connection.busy = false;
        ++connection.served;
        connection.deadline = Clock::now() + limits.requestTime;
        // Bytes already in the buffer raise no poll event, so without this call a request held
        // there would wait for further bytes or for its deadline.
        Dispatch(one.fd, connection);  // a request sent right behind the last
    }
}

void HttpFront::Loop::CloseExpired() {
    const Clock::time_point now = Clock::now();
    // Collected first, because Close erases from the map this loop walks.
    std::vector<int> expired;
    for (const auto& [fd, connection] : connections) {
        if (!connection.busy && connection.deadline <= now) {
            expired.push_back(fd);
        }
    }
    for (const int fd : expired) {
        Close(fd);
    }
}

int HttpFront::Loop::PollTimeout() const {
    Clock::time_point first = Clock::time_point::max();
    for (const auto& [fd, connection] : connections) {
        if (!connection.busy) {
            first = std::min(first, connection.deadline);
        }
    }
    if (first == Clock::time_point::max()) {
        // No connection is waiting for its deadline, so poll may sleep until a client or a worker
        // wakes it.
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
    // The cast drops fractions, so 0.4 ms left would become 0 and poll would spin; adding 1 rounds
    // up. A deadline already past gives 0, and a minute is the longest sleep.
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
}

void HttpFront::Loop::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(jobsMutex);
            jobsReady.wait(lock, [this] { return workersEnd || !jobs.empty(); });
            // Tested before the queue, so jobs still waiting when the front stops are dropped
            // unanswered.
            if (workersEnd) {
                return;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        AnswerStream stream(job.fd, std::move(job.request), limits.writeTime, job.peer,
                            job.peerPort, job.local, job.localPort);
        // Runs without a lock, so answers proceed side by side. The last request closes the
        // connection even if the library would keep it.
        const bool keep = routes.Answer(stream, job.last) && !job.last;
        {
            const std::lock_guard lock(finishedMutex);
            // The result is stored before the wake-up, so the loop finds it when it looks.
            finished.push_back({job.fd, keep});
        }
        Wake();
    }
}

void HttpFront::Loop::Run() {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(limits.requestThreads));
    for (int n = 0; n < limits.requestThreads; ++n) {
        workers.emplace_back([this] { Work(); });
    }
    std::vector<pollfd> watched;
    while (!stopping) {
        // Rebuilt every round: entry 0 is the eventfd, 1 the listening socket, and the idle
        // connections start at 2. The code below relies on these places.
        watched.clear();
        watched.push_back({wake, POLLIN, 0});
        watched.push_back({listening, POLLIN, 0});
        for (const auto& [fd, connection] : connections) {
            if (!connection.busy) {
                watched.push_back({fd, POLLIN, 0});
            }
        }
        const int ready = ::poll(watched.data(), watched.size(), PollTimeout());
        // After an interrupted poll the revents are still the zeros set above, so the round
        // handles no socket and goes on to the deadlines.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (stopping) {
            break;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            TakeFinished();
        }
        for (std::size_t at = 2; at < watched.size(); ++at) {
            if (watched[at].revents == 0) {
                continue;
            }
            const auto found = connections.find(watched[at].fd);
            if (found != connections.end() && !found->second.busy) {
                Receive(watched[at].fd, found->second);
            }
        }
        // Comes after the closes above, so the places they free count for new clients.
        if ((watched[1].revents & POLLIN) != 0) {
            Accept();
        }
        CloseExpired();
    }
    {
        // The workers are ended and joined before any descriptor is closed, as one of them may
        // still be writing its answer. Stopping therefore waits for the requests in progress.
        const std::lock_guard lock(jobsMutex);
        workersEnd = true;
    }
    jobsReady.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::vector<int> open;
    for (const auto& [fd, connection] : connections) {
        open.push_back(fd);
    }
    for (const int fd : open) {
        Close(fd);
    }
}

HttpFront::HttpFront(RouteTable& routes, FrontLimits limits)
    : loop_(std::make_unique<Loop>(routes, limits)) {
    // Nonblocking, so reading it in TakeFinished cannot hold up the loop.
    loop_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpFront::~HttpFront() {
    // Stop asks the loop to end but does not wait for it. Serve must have returned before the
    // object goes, since Run works on loop_.
    Stop();
    if (loop_->listening >= 0) {
        ::close(loop_->listening);
    }
    ::close(loop_->wake);
}

// Returns the port in use, or -1 with the reason in error_.
int HttpFront::Bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric addresses only, so no name lookup can delay the start.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        error_ = "cannot listen on " + address + ": not a numeric address";
        return -1;
    }
    // Accept relies on this socket being nonblocking: its loop ends when accept4 finds nobody
    // waiting.
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const bool bound = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                       ::listen(fd, SOMAXCONN) == 0;
    ::freeaddrinfo(found);
    if (!bound) {
        error_ = "cannot listen on " + address + ":" + service + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    loop_->listening = fd;
    sockaddr_storage own{};
    socklen_t size = sizeof own;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size);
    // Asked of the socket because port 0 lets the system choose one; the caller learns the real
    // number this way.
    int boundPort = -1;
    AddressText(own, boundPort);
    return boundPort;
}

void HttpFront::Serve() {
    loop_->serving = true;
    // Returns at once if Stop came first or nothing is bound.
    if (!loop_->stopping && loop_->listening >= 0) {
        loop_->Run();
    }
    loop_->serving = false;
}

void HttpFront::Stop() {
    // Set before the wake-up, so the loop sees it as soon as poll returns. The call may come from
    // another thread than Serve's.
    loop_->stopping = true;
    loop_->Wake();
}
