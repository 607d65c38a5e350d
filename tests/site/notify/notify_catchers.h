/*
 * Lets a test watch what a separate notifier process sends. Each catcher takes a free loopback
 * port in its constructor and serves it from its own thread, so the port is known before a
 * settings file or script that names it is written. What arrives is stored under a mutex and
 * handed to the test as a copy. Mail goes from the notifier through the script of SendmailScript
 * to SmtpCatcher. Deliveries come at their own pace, so tests poll the catchers with WaitUntil,
 * and they should outlive the RunningNotifier that sends to them.
 */
#pragma once
// A test's own receivers on loopback: an HTTP catcher that keeps every
// webhook it is sent, an SMTP catcher that keeps every mail, and the running
// qervo-notify program with a settings file of the test's.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted request. The body is kept byte for byte, since the signature is computed over it; a
// header that was absent is an empty string.
struct CaughtHook {
    std::string timestamp;
    std::string signature;
    std::string key;
    std::string body;
    std::chrono::steady_clock::time_point at;
};

class HookCatcher {
  public:
    // `failFirst` requests are answered 500 before the catcher accepts.
    explicit HookCatcher(int failFirst = 0) : failLeft_(failFirst) {
        // Runs on the server's threads while the test reads the results, so everything it touches
        // is under the mutex.
        server_.Post("/hook", [this](const httplib::Request& request, httplib::Response& answer) {
            std::lock_guard lock(mutex_);
            // With failFirst = 1 the first request raises refused_ to 1 and leaves no entry in
            // hooks_; the second is stored.
            if (failLeft_ > 0) {
                --failLeft_;
                ++refused_;
                answer.status = 500;
                return;
            }
            hooks_.push_back({request.get_header_value("X-Qervo-Timestamp"),
                              request.get_header_value("X-Qervo-Signature"),
                              request.get_header_value("Idempotency-Key"), request.body,
                              std::chrono::steady_clock::now()});
            answer.status = 204;
        });
        // Binding before the thread starts makes url() valid as soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HookCatcher() {
        // Stopping makes listen_after_bind return; without it the join would wait forever, and
        // destroying an unjoined thread ends the process.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hook"; }
    // Returns a copy, so the caller can walk it while more requests arrive.
    std::vector<CaughtHook> hooks() {
        std::lock_guard lock(mutex_);
        return hooks_;
    }
    int refused() {
        std::lock_guard lock(mutex_);
        return refused_;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<CaughtHook> hooks_;
    int failLeft_ = 0;
    int refused_ = 0;
};

// Speaks just enough SMTP for one client at a time: greeting, HELO, MAIL,
// RCPT, DATA up to the lone dot, QUIT.
class SmtpCatcher {
  public:
    SmtpCatcher() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which makes bind pick a free one; getsockname then writes the chosen
        // port back into this struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The shutdown wakes the thread blocked in accept4, which close alone need not do on Linux.
    // Serve then returns and the join can finish, after any client still being served.
    ~SmtpCatcher() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> mails() {
        std::lock_guard lock(mutex_);
        return mails_;
    }

  private:
    void Serve() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            // A client silent for 5 seconds makes recv fail, which ends Talk and frees the one
            // thread for the next client.
            timeval limit{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            Talk(client);
            ::close(client);
        }
    }
    void Talk(int client) {
        auto say = [client](const std::string& line) {
            // MSG_NOSIGNAL keeps a client that has gone away from killing the test with SIGPIPE.
            // The result is dropped because the next recv shows the loss.
            [[maybe_unused]] const ssize_t sent =
                ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
        };
        // Bytes received but not yet used. One recv may bring several lines or part of one: from
        // "QUIT\r\nab" the line is "QUIT" and "ab" stays here.
        std::string input;
        auto readLine = [&](std::string& line) {
            for (;;) {
                const std::size_t end = input.find("\r\n");
                if (end != std::string::npos) {
                    line = input.substr(0, end);
                    input.erase(0, end + 2);
                    return true;
                }
                char buffer[4096];
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                // Zero is a closed connection, a negative result an error or the time limit; both
                // end the conversation.
                if (got <= 0) {
                    return false;
                }
                input.append(buffer, static_cast<std::size_t>(got));
            }
        };
        say("220 catcher\r\n");
        std::string line;
        while (readLine(line)) {
            if (line == "DATA") {
                say("354 go on\r\n");
                std::string mail;
                while (readLine(line) && line != ".") {
                    // Lines are joined with a bare "\n", so tests match "\n" and not "\r\n" in a
                    // caught mail.
                    mail += line + "\n";
                }
                {
                    // Stored before the "250" reply, so a sender that was told of success finds
                    // its mail already in mails().
                    std::lock_guard lock(mutex_);
                    mails_.push_back(mail);
                }
                say("250 kept\r\n");
            } else if (line == "QUIT") {
                say("221 bye\r\n");
                return;
            } else {
                say("250 ok\r\n");
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> mails_;
};

// A sendmail stand-in: takes the message on its standard input (as
// `sendmail -t -oi`) and hands it to the SMTP catcher on `port`.
inline std::string SendmailScript(int port) {
    // Descriptor 3 is bash's own TCP connection. Each command waits for its reply, and a failed
    // connection, a DATA reply other than 354 or a final reply other than 250 exits nonzero, which
    // the notifier can see as a failed delivery.
    return "#!/bin/bash\n"
           "message=$(cat)\n"
           "to=$(printf '%s\\n' \"$message\" | tr -d '\\r' | sed -n 's/^To: *//p' | head -1)\n"
           "exec 3<>/dev/tcp/127.0.0.1/" +
           std::to_string(port) +
           " || exit 75\n"
           "read -r line <&3\n"
           "printf 'HELO notify\\r\\n' >&3; read -r line <&3\n"
           "printf 'MAIL FROM:<notify@localhost>\\r\\n' >&3; read -r line <&3\n"
           "printf 'RCPT TO:<%s>\\r\\n' \"$to\" >&3; read -r line <&3\n"
           "printf 'DATA\\r\\n' >&3; read -r line <&3\n"
           "case $line in 354*) ;; *) exit 75 ;; esac\n"
           "printf '%s\\r\\n.\\r\\n' \"$message\" >&3; read -r line <&3\n"
           "case $line in 250*) ;; *) exit 75 ;; esac\n"
           "printf 'QUIT\\r\\n' >&3\n";
}

inline void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    // The stream is closed before chmod, so a script written here can be run at once. The chmod
    // sets the exact mode whatever the umask.
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

// The qervo-notify program, started with a settings file and ended in scope.
class RunningNotifier {
  public:
    RunningNotifier(const std::string& program, const std::string& settingsPath) {
        // The child gets 0 and becomes the program. If that fails it leaves through _exit, so the
        // test's own cleanup doesn't run a second time in the child.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), program.c_str(), settingsPath.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~RunningNotifier() { Kill(SIGTERM); }
    // Waits for the process to end, so it is gone on return. Clearing pid_ makes a later call,
    // such as the destructor's, do nothing instead of signalling a reused process id.
    void Kill(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

// Waits up to `seconds` for `done`; whether it came.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it is asked at least once even with
    // `seconds` at 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
