#include "site/notify/deliveries.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "site/notify/notify_event.h"

namespace {

constexpr std::size_t kAnswerLimit = 64 * 1024;

std::string Cause(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// `text` with every control character (CR and LF above all) made a space, so
// a station's name cannot start another mail header.
std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = ' ';
        }
    }
    return line;
}

// Waits for `pid` up to `limitSeconds`; kills its process group when the time
// is up. The exit status, or -1 when it was killed or could not be waited for.
int WaitWithin(pid_t pid, int limitSeconds, bool& timedOut) {
    timedOut = false;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&watch, 1, limitSeconds * 1000);
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready == 0) {
            timedOut = true;
            ::kill(-pid, SIGKILL);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds SIGPIPE back from this thread while it lives, and drops one raised
// meanwhile: a write to a child that closed its end then fails with EPIPE
// instead of ending the process, whatever the process does with SIGPIPE.
class PipeSignalHeld {
  public:
    PipeSignalHeld() {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal_, &before_);
    }
    ~PipeSignalHeld() {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal_, nullptr, &now) == SIGPIPE) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

  private:
    sigset_t pipeSignal_{};
    sigset_t before_{};
};

// Runs `argv` in a process group of its own with `input` on its standard
// input, standard output discarded, standard error kept (for the journal).
DeliveryOutcome RunWithInput(const std::vector<std::string>& argv, const std::string& input,
                             int limitSeconds) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return {false, Cause("pipe")};
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::close(devNull);
        return {false, Cause("fork")};
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(pipeEnds[0], STDIN_FILENO);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    if (devNull >= 0) {
        ::close(devNull);
    }
    // The message is a few kilobytes, within a pipe's buffer: the write does
    // not wait for the child to read. A child that exits without reading is
    // seen by its status, not by a signal to us.
    const PipeSignalHeld heldWhileWriting;
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t step = ::write(pipeEnds[1], input.data() + written, input.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            break;
        }
        written += static_cast<std::size_t>(step);
    }
    ::close(pipeEnds[1]);
    bool timedOut = false;
    const int status = WaitWithin(pid, limitSeconds, timedOut);
    if (timedOut) {
        return {false, "killed after " + std::to_string(limitSeconds) + " s"};
    }
    if (status == 127) {
        return {false, "cannot run " + argv[0]};
    }
    return {status == 0, status < 0 ? "ended by a signal" : "exit " + std::to_string(status)};
}

}  // namespace

DeliveryOutcome PostWebhook(const std::string& url, const std::string& body, const std::string& key,
                            const std::string& secret, int timeoutSeconds) {
    const std::size_t hostStart = url.find("://") + 3;
    const std::size_t pathStart = url.find('/', hostStart);
    const std::string origin = url.substr(0, pathStart);
    const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    httplib::Client client(origin);
    if (!client.is_valid()) {
        return {false, "not a usable address"};
    }
    client.set_connection_timeout(timeoutSeconds, 0);
    client.set_read_timeout(timeoutSeconds, 0);
    client.set_write_timeout(timeoutSeconds, 0);
    const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    const httplib::Headers headers{
        {"X-Qervo-Timestamp", timestamp},
        {"X-Qervo-Signature", WebhookSignature(secret, timestamp, body)},
        {"Idempotency-Key", key},
    };
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.headers = headers;
    request.body = body;
    request.set_header("Content-Type", "application/json");
    // Only the status matters: the answer's body is read and dropped, and an
    // answer longer than kAnswerLimit ends the attempt.
    std::size_t answered = 0;
    request.content_receiver = [&answered](const char*, std::size_t size, std::uint64_t,
                                           std::uint64_t) {
        answered += size;
        return answered <= kAnswerLimit;
    };
    const httplib::Result result = client.send(request);
    if (!result) {
        return {false, answered > kAnswerLimit ? "HTTP answer too long"
                                               : "HTTP " + httplib::to_string(result.error())};
    }
    const std::string answer = "HTTP " + std::to_string(result->status);
    return {result->status >= 200 && result->status < 300, answer};
}

std::string MailMessage(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& key, const std::string& body) {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + OneLine(subject) +
           "\r\nMessage-ID: <" + key + "@qervo-notify>\r\nX-Qervo-Idempotency-Key: " + key +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body +
           "\r\n";
}

DeliveryOutcome SendMail(const std::string& sendmail, const std::string& message,
                         int timeoutSeconds) {
    return RunWithInput({sendmail, "-t", "-oi"}, message, timeoutSeconds);
}

DeliveryOutcome RunProgram(const std::string& program, const std::string& input, int limitSeconds) {
    return RunWithInput({program}, input, limitSeconds);
}
