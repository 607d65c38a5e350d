// The results service under hostile clients, over raw sockets on loopback:
// slow and idle connections, requests too long for memory, bytes the database
// cannot carry, an access log that cannot be written, raced sign-in guesses,
// the database away, and the smaller checks (Origin, Host, the password in
// the address, database texts, sessions per account).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/site/results_page/results_page_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// A connection to the service from `source` (any 127.x.y.z), or -1.
int Connect(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding the near end lets one process appear as many clients, which the tests need because
    // the service limits connections and sign-in guesses by address. The port stays 0, so the
    // system picks a free one.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Bounds a blocking send to 5 seconds, so a service that stops reading cannot hang a test; on
    // Linux the limit covers connect as well.
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends all of `bytes`; false when the service closed the connection.
bool SendAll(int fd, const std::string& bytes) {
    // send may take only part of the bytes, so the loop goes on from `done`. MSG_NOSIGNAL turns a
    // write to a closed connection into an error instead of a SIGPIPE that would end the test
    // process. A send that times out also gives false.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// What arrives until the service closes, or `waitMs` passes without a byte.
std::string ReadToEnd(int fd, int waitMs = 5000) {
    std::string text;
    char chunk[65536];
    for (;;) {
        pollfd one{fd, POLLIN, 0};
        // The wait starts anew for each chunk, so it limits the silence between bytes and not the
        // whole read. A descriptor of -1 is ignored by poll, which then times out, so the result
        // is empty.
        if (::poll(&one, 1, waitMs) <= 0) {
            return text;
        }
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// The code begins at character 9, so "HTTP/1.1 503 ..." gives 503. An empty answer, or one that
// starts otherwise, gives 0, which no expected status equals.
int StatusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// One request (closing the connection) from `source`; the whole answer.
std::string Exchange(int port, const std::string& request,
                     const std::string& source = "127.0.0.1") {
    const int fd = Connect(source, port);
    if (fd < 0) {
        return {};
    }
    // The service may answer and close before it has read everything, so the answer is read even
    // if sending failed. The request has to ask for the connection to be closed, or ReadToEnd may
    // wait out its 5 seconds.
    SendAll(fd, request);
    std::string answer = ReadToEnd(fd);
    ::close(fd);
    return answer;
}

// The target is sent as given, so it must be percent-encoded already, and `extra` must consist of
// whole header lines, each with its line ending.
std::string GetRequest(const std::string& target, const std::string& cookie,
                       const std::string& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n" + extra +
           "Connection: close\r\n\r\n";
}

std::string PostRequest(const std::string& target, const std::string& body,
                        const std::string& extra = {}) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string SignInBody(const std::string& name, const std::string& password) {
    return "name=" + name + "&password=" + password;
}

// The process's resident memory in bytes (the service runs in it).
long long ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives VmRSS in kB, hence the factor 1024; the number follows the six
        // characters of the label, and atoll skips the blanks between.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atoll(line.c_str() + 6) * 1024;
        }
    }
    return 0;
}

class ResultsDefencesTest : public ResultsPageTest {
  protected:
    long long AccessRows() {
        return std::stoll(Admin("SELECT count(*) FROM qervo.page_access").Text(0, 0));
    }
};

TEST_F(ResultsDefencesTest, SlowAndIdleConnectionsNeitherStopTheServiceNorOutstayTheirTime) {
    const std::string cookie = SignInCookie();
    ASSERT_FALSE(cookie.empty());
    // 500 connections from 20 addresses, within each address's share: half
    // send nothing, half a header line a second and never end their request.
    std::vector<int> held;
    held.reserve(500);
    for (int n = 0; n < 500; ++n) {
        // 500 connections over 20 addresses make 25 each, below the 32 that one address may hold,
        // so none is refused for its count.
        const int fd = Connect("127.0.0." + std::to_string(10 + n % 20), port_);
        ASSERT_GE(fd, 0) << n;
        held.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread slow([&] {
        // Odd indexes send the request line first (25 bytes), then one header line (11 bytes) each
        // second; the blank line that would end the request is not sent. Even indexes stay silent.
        // MSG_DONTWAIT keeps one full connection from holding up the others.
        for (int second = 0; !done; ++second) {
            for (std::size_t n = 1; n < held.size(); n += 2) {
                ::send(held[n], second == 0 ? "GET /api/tests HTTP/1.1\r\n" : "X-Slow: 1\r\n",
                       second == 0 ? 25 : 11, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            for (int tick = 0; tick < 10 && !done; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    // One more address past its share: the connections over it are refused at once.
    std::vector<int> crowd;
    crowd.reserve(40);
    // All 40 are opened before the first is closed; closing earlier would free places, and fewer
    // would be refused. 40 less the 32 allowed leaves 8.
    for (int n = 0; n < 40; ++n) {
        crowd.push_back(Connect("127.0.0.99", port_));
    }
    int refused = 0;
    for (const int fd : crowd) {
        // An admitted connection stays silent, so its read ends after 100 ms with status 0; a
        // refused one has a 503 to read.
        if (StatusOf(ReadToEnd(fd, 100)) == 503) {
            ++refused;
        }
        ::close(fd);
    }
    EXPECT_EQ(refused, 8) << "32 connections an address";

    // The signed-in viewer is answered all along, past the held ones' deadline.
    const Clock::time_point start = Clock::now();
    int answered = 0;
    while (Clock::now() - start < std::chrono::seconds(12)) {
        const Clock::time_point asked = Clock::now();
        const std::string answer = Exchange(port_, GetRequest("/api/tests", cookie));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        ASSERT_EQ(StatusOf(answer), 200) << answer.substr(0, 200);
        EXPECT_LT(took.count(), 1000) << "answer " << answered;
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    done = true;
    // The thread must end before the loop below closes the descriptors it sends on.
    slow.join();
    // The held connections have been closed by the service: none sent a
    // whole request within its time.
    int closed = 0;
    for (const int fd : held) {
        char byte = 0;
        pollfd one{fd, POLLIN, 0};
        // poll without a wait reports nothing for a quiet connection that is still open. recv must
        // give 0 or an error; a connection on which the service had written a byte would not
        // count.
        if (::poll(&one, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) {
            ++closed;
        }
        ::close(fd);
    }
    EXPECT_EQ(closed, 500);
    // The pause of 200 ms allows at most 60 rounds in 12 seconds, so more than 30 means a round
    // took about 400 ms or less on average.
    EXPECT_GT(answered, 30);
}

TEST_F(ResultsDefencesTest, HugeBodiesAndLinesAreRefusedBeforeTheyAreHeld) {
    const long long before = ResidentBytes();
    std::atomic<long long> peak{before};
    std::atomic<bool> done{false};
    // Samples every 5 ms while the senders run, because memory taken and given back would not show
    // in a single reading at the end.
    std::thread watch([&] {
        while (!done) {
            peak = std::max(peak.load(), ResidentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string block(64 * 1024, 'a');
    struct Attack {
        const char* what;
        std::string head;
        std::string unit;  // sent again and again after the head
        long long bytes;
        int status;
    };
    // A chunk's size is written in hexadecimal: 10000 is 65536, the length of `block`.
    std::string chunk = "10000\r\n" + block + "\r\n";
    // Each request breaks a different limit: 411 for a body without a length, 413 for one
    // announced as too long (524288000 bytes is 500 MiB), 414 for the request line and 431 for a
    // header line.
    const Attack attacks[] = {
        {"a chunked body of 500 MB",
         "POST /api/sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunk, 500LL << 20, 411},
        {"a GET with a body of 500 MB",
         "GET /api/tests HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 524288000\r\n\r\n", block,
         500LL << 20, 413},
        {"a request line of 100 MiB", "GET /", block, 100LL << 20, 414},
        {"a header line of 100 MiB", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ", block,
         100LL << 20, 431},
    };
    std::vector<std::thread> senders;
    senders.reserve(std::size(attacks));
    std::mutex mutex;
    std::vector<std::string> outcomes(std::size(attacks));
    for (std::size_t n = 0; n < std::size(attacks); ++n) {
        senders.emplace_back([&, n] {
            const Attack& attack = attacks[n];
            const int fd = Connect("127.0.0." + std::to_string(30 + n), port_);
            long long sent = 0;
            bool whole = SendAll(fd, attack.head);
            // `whole` stays true only if the full amount went out, which would mean that the
            // service kept taking it.
            while (whole && sent < attack.bytes) {
                whole = SendAll(fd, attack.unit);
                sent += static_cast<long long>(attack.unit.size());
            }
            const int status = StatusOf(ReadToEnd(fd, 1000));
            ::close(fd);
            const std::lock_guard lock(mutex);
            // Status 0 is accepted because closing a connection with unread data resets it, and
            // the reset can destroy the answer before the client reads it. Any other unexpected
            // status is marked.
            outcomes[n] = std::string(attack.what) + (whole ? ": sent whole" : ": cut") +
                          (status == 0 || status == attack.status ? "" : ", wrong status");
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    done = true;
    watch.join();
    for (std::size_t n = 0; n < std::size(attacks); ++n) {
        EXPECT_EQ(outcomes[n], std::string(attacks[n].what) + ": cut");
    }
    // The service shares the process with the test, so the senders' own blocks count too. The
    // smallest flood is 100 MiB, so holding even one of them whole would pass the limit of 50 MiB.
    EXPECT_LT(peak - before, 50LL << 20)
        << "peak " << (peak >> 20) << " MiB from " << (before >> 20) << " MiB";
    // The service goes on answering.
    EXPECT_EQ(StatusOf(Exchange(port_, GetRequest("/api/tests", SignInCookie()))), 200);
}

TEST_F(ResultsDefencesTest, BytesTheDatabaseCannotCarryAreRefusedInEveryParameterOfEveryRoute) {
    const std::string cookie = SignInCookie();
    const std::string photo =
        "/api/photo?station=gate1&test_time=" + std::to_string(kJan5 + 86400 + 36000) + "&id=A1";
    // PostgreSQL text cannot hold a zero byte (%00), and in UTF-8 %C3 must be followed by a byte
    // from 80 to BF, so %C3%28 is broken, while %FF occurs nowhere. The list puts such bytes into
    // values and into a parameter's name.
    const std::string targets[] = {
        "/api/tests?station=gate1%00",
        "/api/tests?id=A1%00x",
        "/api/tests?from=2026-01-01%00",
        "/api/tests?after_time=1&after_station=gate1%00&after_id=A1",
        "/api/tests?station=gate%C3%28",
        "/api/tests?id=%FF",
        "/api/tests?st%00ation=gate1",
        "/api/new?since=0&station=gate1%00",
        "/api/new?since=0%00",
        "/api/chart.svg?station=gate1%00",
        photo + "%00",
        "/api/photo?station=gate1%00&test_time=" + std::to_string(kJan5 + 86400 + 36000) + "&id=A1",
        photo + "&size=thumb%00",
        "/api/tests.csv?station=gate1%00",
        "/api/tests.csv?id=%ED%A0%80",  // a UTF-16 surrogate written as UTF-8
        "/api/me?x=%00",
    };
    for (const std::string& target : targets) {
        const std::string answer = Exchange(port_, GetRequest(target, cookie));
        EXPECT_EQ(StatusOf(answer), 400) << target;
        EXPECT_THAT(answer, Not(HasSubstr("Ann"))) << target;
        EXPECT_THAT(answer, Not(HasSubstr("\"rows\""))) << target;
        // This is PostgreSQL's wording; seeing it would mean that the bytes had reached the
        // database and its message the client.
        EXPECT_THAT(answer, Not(HasSubstr("invalid byte sequence"))) << target;
    }
    EXPECT_EQ(StatusOf(Exchange(
                  port_, PostRequest("/api/sign-in", SignInBody("alice%00", kViewerPassword)))),
              400);
    EXPECT_EQ(AccessRows(), 0);

    // A view is never served without its log row.
    Admin("REVOKE INSERT ON qervo.page_access FROM qervo_page");
    for (const std::string& target :
         {std::string("/api/tests"), std::string("/api/chart.svg"), photo,
          std::string("/api/tests.csv"), std::string("/api/new?since=0")}) {
        // The session is still good, so the failed log insert alone must turn each view into a
        // 503, with no name and no JPEG data, which starts with FF D8.
        const std::string answer = Exchange(port_, GetRequest(target, cookie));
        EXPECT_EQ(StatusOf(answer), 503) << target;
        EXPECT_THAT(answer, HasSubstr("access log")) << target;
        EXPECT_THAT(answer, Not(HasSubstr("Ann"))) << target;
        EXPECT_THAT(answer, Not(HasSubstr("\xFF\xD8"))) << target;
    }
}

TEST_F(ResultsDefencesTest, ParallelGuessesCheckNoMorePasswordsThanTheThrottleAllows) {
    std::vector<std::thread> guessers;
    guessers.reserve(16);
    std::mutex mutex;
    std::vector<int> statuses;
    for (int n = 0; n < 16; ++n) {
        guessers.emplace_back([&, n] {
            const int status = StatusOf(Exchange(
                port_,
                PostRequest("/api/sign-in", SignInBody(kViewer, "guess" + std::to_string(n)))));
            const std::lock_guard lock(mutex);
            statuses.push_back(status);
        });
    }
    for (std::thread& guesser : guessers) {
        guesser.join();
    }
    // 401 means that a password was checked and found wrong. The 16 guesses race, so a throttle
    // that counted failures only after the checks could let more through than it allows.
    const auto checked = std::count(statuses.begin(), statuses.end(), 401);
    EXPECT_LE(checked, kThrottleFailures);
    EXPECT_GE(checked, 1);
    // The rest must have been turned away with 429 or 503; the sum of 16 leaves no room for a lost
    // answer or another status.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429) +
                  std::count(statuses.begin(), statuses.end(), 503) + checked,
              16);
    // The guesser's address is held back, even with the right password; the
    // owner at another desk is not.
    EXPECT_EQ(StatusOf(Exchange(port_,
                                PostRequest("/api/sign-in", SignInBody(kViewer, kViewerPassword)))),
              429);
    EXPECT_EQ(
        StatusOf(Exchange(port_, PostRequest("/api/sign-in", SignInBody(kViewer, kViewerPassword)),
                          "127.0.0.2")),
        200);
}

TEST_F(ResultsDefencesTest, AFloodOfSignInsLeavesTheOtherRequestsTheirThreads) {
    const std::string cookie = SignInCookie();
    std::atomic<bool> done{false};
    std::atomic<int> signIns{0};
    std::vector<std::thread> flood;
    flood.reserve(8);
    for (int n = 0; n < 8; ++n) {
        flood.emplace_back([&, n] {
            // Unknown names from addresses of their own: each costs a full hash.
            for (int round = 0; !done; ++round) {
                Exchange(port_,
                         PostRequest("/api/sign-in", SignInBody("x" + std::to_string(round), "y")),
                         "127.0.0." + std::to_string(40 + n));
                ++signIns;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int n = 0; n < 10; ++n) {
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(StatusOf(Exchange(port_, GetRequest("/api/tests", cookie))), 200);
        // Timed over the whole exchange, connecting included, so a request kept waiting behind the
        // password hashes would show.
        EXPECT_LT(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(),
            1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    done = true;
    for (std::thread& thread : flood) {
        thread.join();
    }
    // More than 8 completed exchanges from 8 threads mean that the flood went past its first
    // round.
    EXPECT_GT(signIns, 8);
}

TEST_F(ResultsDefencesTest, TheDatabaseAwayIsA503NotASignInAndTheSessionHoldsWhenItIsBack) {
    const std::string cookie = SignInCookie();
    // Shows that the session works, and leaves the service with pooled database connections that
    // the stop then breaks.
    ASSERT_EQ(StatusOf(Exchange(port_, GetRequest("/api/tests", cookie))), 200);
    server_->Stop();
    // Checking the session needs the database too, so a failed lookup must not be taken for an
    // unknown session, which would give 401.
    for (const char* target : {"/api/tests", "/api/me", "/api/tests.csv"}) {
        const std::string answer = Exchange(port_, GetRequest(target, cookie));
        EXPECT_EQ(StatusOf(answer), 503) << target;
        EXPECT_THAT(answer, HasSubstr("database is away")) << target;
    }
    EXPECT_EQ(StatusOf(Exchange(port_,
                                PostRequest("/api/sign-in", SignInBody(kViewer, kViewerPassword)))),
              503);
    ASSERT_TRUE(server_->Start()) << server_->skipReason();
    // Sessions are rows in qervo.page_session, so the same cookie holds after the restart.
    EXPECT_EQ(StatusOf(Exchange(port_, GetRequest("/api/tests", cookie))), 200)
        << "the stale connections of the pool are replaced";
}

TEST_F(ResultsDefencesTest,
       ForeignOriginsAndNamesThePasswordInTheAddressAndDatabaseTextsAreRefused) {
    const std::string cookie = SignInCookie();
    const std::string foreign = "Origin: https://elsewhere.example\r\n";
    // The cookie is valid; the foreign Origin alone makes this a 403. The next request shows that
    // the session survived.
    EXPECT_EQ(StatusOf(Exchange(
                  port_, PostRequest("/api/sign-out", "", foreign + "Cookie: " + cookie + "\r\n"))),
              403);
    EXPECT_EQ(StatusOf(Exchange(port_, GetRequest("/api/tests", cookie))), 200)
        << "a foreign page cannot sign the viewer out";
    const std::string own = "Origin: http://127.0.0.1\r\n";  // as the Host these requests name
    EXPECT_EQ(StatusOf(Exchange(
                  port_, PostRequest("/api/sign-in", SignInBody(kViewer, kViewerPassword), own))),
              200);
    // A name the site did not give the page (a rebound DNS name).
    const std::string rebound =
        "GET /api/tests HTTP/1.1\r\nHost: attacker.example\r\nCookie: " + cookie +
        "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(StatusOf(Exchange(port_, rebound)), 400);

    // The body holds the right password, so it is the one in the address that causes the refusal.
    EXPECT_EQ(StatusOf(Exchange(port_, PostRequest("/api/sign-in?password=x",
                                                   SignInBody(kViewer, kViewerPassword)))),
              400);
    // Times far out of range, a day that does not exist, and text where a number belongs; the
    // client must get a plain 400 for each.
    for (const char* target :
         {"/api/tests?after_time=99999999999999&after_station=a&after_id=b",
          "/api/tests.csv?after_time=-99999999999999", "/api/tests.csv?from=2026-02-30",
          "/api/new?since=x", "/api/photo?station=gate1&test_time=1e99&id=A1",
          "/api/tests?limit=many"}) {
        const std::string answer = Exchange(port_, GetRequest(target, cookie));
        EXPECT_EQ(StatusOf(answer), 400) << target;
        // "out of range" is PostgreSQL's wording. Once a chunked answer has begun, its status is
        // sent and cannot become 400, so the CSV parameters must be checked before the first row
        // goes out.
        EXPECT_THAT(answer, Not(HasSubstr("out of range"))) << target;
        EXPECT_THAT(answer, Not(HasSubstr("Transfer-Encoding: chunked"))) << target;
    }
}

TEST_F(ResultsDefencesTest, AKeptConnectionIsAnsweredRequestByRequestEvenWhenTheyComeAtOnce) {
    const std::string cookie = SignInCookie();
    const int fd = Connect("127.0.0.1", port_);
    ASSERT_GE(fd, 0);
    const std::string kept =
        "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n";
    // All three requests go out together, so the service must keep the bytes that follow the first
    // request for the next. The third asks for the close, which lets ReadToEnd end without
    // waiting.
    ASSERT_TRUE(SendAll(fd, kept + kept + GetRequest("/api/tests", cookie)));
    const std::string answers = ReadToEnd(fd);
    ::close(fd);
    std::size_t count = 0;
    for (std::size_t at = answers.find("HTTP/1.1 200"); at != std::string::npos;
         at = answers.find("HTTP/1.1 200", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u) << answers.substr(0, 400);
    EXPECT_THAT(answers, HasSubstr("Keep-Alive: timeout=10, max=100"));
    EXPECT_THAT(answers, HasSubstr("\"rows\""));
}

TEST_F(ResultsDefencesTest, AnAccountKeepsItsNewestSessionsOnly) {
    const std::string first = SignInCookie();
    std::string last;
    // One sign-in before the loop and kSessionsPerAccount + 1 in it make two too many: with a
    // limit of 5, for example, 7 sign-ins. The two oldest sessions, `first` among them, must be
    // gone.
    for (int n = 1; n < kSessionsPerAccount + 2; ++n) {
        last = SignInCookie();
    }
    EXPECT_EQ(Admin("SELECT count(*) FROM qervo.page_session WHERE account = 'alice'").Text(0, 0),
              std::to_string(kSessionsPerAccount));
    EXPECT_EQ(StatusOf(Exchange(port_, GetRequest("/api/tests", first))), 401);
    EXPECT_EQ(StatusOf(Exchange(port_, GetRequest("/api/tests", last))), 200);
}

}  // namespace
