// The results page's list route with 50 signed-in clients at once, over
// 10,000,000 tests: the service (qervo-results' own code, in this process)
// on loopback, a private PostgreSQL filled as page_bench fills it, and 50
// clients, each with a session of its own, asking over HTTP for the first 50
// rows of a filter (one station and month, one subject's ID, or none, each
// with values drawn at random), one new connection a request as through the
// README's proxy.
//   page_clients_bench [tests [seconds [clients]]]   (10000000, 60, 50)
// Two loads, one after the other:
//   all at once: every client asks at the same moment, then all wait 1 s;
//   steady: each client asks, waits 0 to 2 s (1 s on average), and asks again.
// Prints the median, 99th percentile and longest time from the request sent
// to the answer read, and how many answers were not 200.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/central/page_fill.h"
#include "site/central/central_schema.h"
#include "site/page_accounts/page_accounts.h"
#include "site/results_page/results_service.h"
#include "tests/support/private_postgres.h"

namespace {

constexpr char kPassword[] = "bench client password";
constexpr int kIterations = 1000;  // the sign-ins are not what is measured

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, index == 0 ? 0 : index - 1)];
}

// The list route's query for one of the three filters, values drawn at random.
std::string ListPath(std::mt19937& random) {
    switch (random() % 3) {
        case 0: {
            const int month = 1 + static_cast<int>(random() % 11);
            char path[160];
            std::snprintf(path, sizeof path,
                          "/api/tests?station=Gate%%20%d&from=2026-%02d-01&to=2026-%02d-28",
                          1 + static_cast<int>(random() % kPageStations), month, month);
            return path;
        }
        case 1: {
            char path[64];
            std::snprintf(path, sizeof path, "/api/tests?id=E%05d",
                          static_cast<int>(random() % kPageSubjects));
            return path;
        }
        default:
            return "/api/tests";
    }
}

struct Client {
    std::string cookie;
    std::mt19937 random;
};

class Clients {
  public:
    explicit Clients(int port) : port_(port) {}

    // One request of `client`; its time in ms, or none on a failure.
    void Ask(Client& client, std::vector<double>& times) {
        httplib::Client http("127.0.0.1", port_);
        http.set_read_timeout(30, 0);
        const std::string path = ListPath(client.random);
        const auto began = std::chrono::steady_clock::now();
        const httplib::Result result = http.Get(path, {{"Cookie", client.cookie}});
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        if (!result || result->status != 200) {
            ++failures_;
            return;
        }
        times.push_back(ms);
    }

    std::string SignIn(const std::string& name) {
        httplib::Client http("127.0.0.1", port_);
        const httplib::Result result =
            http.Post("/api/sign-in", httplib::Params{{"name", name}, {"password", kPassword}});
        if (!result || result->status != 200) {
            return {};
        }
        const std::string set = result->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }

    int failures() const { return failures_; }
    void ResetFailures() { failures_ = 0; }

  private:
    int port_;
    std::atomic<int> failures_{0};
};

void Report(const char* what, const std::vector<double>& times, int failures) {
    std::printf("%s: %zu answers, median %.1f ms, p99 %.1f ms, longest %.1f ms, not 200: %d\n",
                what, times.size(), Percentile(times, 0.5), Percentile(times, 0.99),
                Percentile(times, 1.0), failures);
    std::fflush(stdout);
}

// Runs `load(client index, its times)` on one thread a client and gathers the times.
template <typename Load>
std::vector<double> OnEveryClient(std::vector<Client>& clients, Load load) {
    std::vector<std::vector<double>> each(clients.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        threads.emplace_back([&, i] { load(i, each[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<double> all;
    for (const std::vector<double>& times : each) {
        all.insert(all.end(), times.begin(), times.end());
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const long long tests = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int clientCount = argc > 3 ? std::atoi(argv[3]) : 50;
    PrivatePostgres server;
    if (!server.skipReason().empty()) {
        std::fprintf(stderr, "page_clients_bench: no private PostgreSQL: %s\n",
                     server.skipReason().c_str());
        return 1;
    }
    PgSession admin(server.Connection());
    if (!Migrate(admin).ok || !AddPageService(admin, "page_service").ok) {
        std::fprintf(stderr, "page_clients_bench: the migrations failed\n");
        return 1;
    }
    std::printf("filling %lld tests...\n", tests);
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    if (!FillPageTests(admin, tests)) {
        return 1;
    }
    std::printf("filled in %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

    ResultsServiceSettings settings;
    settings.connection = server.Connection("page_service");
    settings.port = 0;
    settings.timeZone = "UTC";
    // The clients all come from loopback, as through the README's proxy,
    // whose own limit the service is given.
    settings.connectionsPerAddress = 2 * clientCount;
    ResultsService service(settings);
    const int port = service.Bind();
    if (port < 0) {
        std::fprintf(stderr, "page_clients_bench: %s\n", service.error().c_str());
        return 1;
    }
    std::thread serving([&] { service.Serve(); });
    Clients http(port);
    std::vector<Client> clients(static_cast<std::size_t>(clientCount));
    for (int i = 0; i < clientCount; ++i) {
        const std::string name = "viewer" + std::to_string(i);
        if (!AddPageAccount(admin, name, kPassword, PageRole::Auditor, kIterations).ok) {
            std::fprintf(stderr, "page_clients_bench: cannot add %s\n", name.c_str());
            return 1;
        }
        clients[i].cookie = http.SignIn(name);
        clients[i].random.seed(static_cast<unsigned>(i + 1));
        if (clients[i].cookie.empty()) {
            std::fprintf(stderr, "page_clients_bench: %s cannot sign in\n", name.c_str());
            return 1;
        }
    }
    // The caches warmed as at a site that has been serving for a while.
    OnEveryClient(clients, [&](std::size_t i, std::vector<double>& times) {
        for (int n = 0; n < 10; ++n) {
            http.Ask(clients[i], times);
        }
    });
    http.ResetFailures();
    std::printf("%d clients over %lld tests, %d s each load:\n", clientCount, tests, seconds);

    const int rounds = std::max(1, seconds);
    std::barrier together(clientCount);
    const std::vector<double> atOnce =
        OnEveryClient(clients, [&](std::size_t i, std::vector<double>& times) {
            for (int round = 0; round < rounds; ++round) {
                together.arrive_and_wait();
                const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                http.Ask(clients[i], times);
                std::this_thread::sleep_until(next);
            }
        });
    Report("  all at once, every second", atOnce, http.failures());
    http.ResetFailures();

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::vector<double> steady =
        OnEveryClient(clients, [&](std::size_t i, std::vector<double>& times) {
            std::uniform_int_distribution<int> pause(0, 2000);
            while (std::chrono::steady_clock::now() < until) {
                http.Ask(clients[i], times);
                std::this_thread::sleep_for(std::chrono::milliseconds(pause(clients[i].random)));
            }
        });
    Report("  steady, 0-2 s between a client's requests", steady, http.failures());
    service.Stop();
    serving.join();
    return 0;
}
