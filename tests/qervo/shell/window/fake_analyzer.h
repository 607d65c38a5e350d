#pragma once
// The analyzer's side of a pseudo-terminal, read on the user-interface thread
// so that it answers while the station's waits pump events.
#include <poll.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pseudo_terminal.h"

class FakeAnalyzer {
  public:
    FakeAnalyzer(const std::string& portsFolder, int portNumber) {
        terminal_.LinkAsPort(portsFolder, portNumber);
        poller_.setInterval(5);
        QObject::connect(&poller_, &QTimer::timeout, [this] { ReadCommands(); });
        poller_.start();
    }

    // The bytes sent back for each command line received (without its "\n");
    // empty for no answer. Without a function the analyzer stays silent.
    std::function<std::string(const std::string& command)> answer;

    const std::vector<std::string>& commands() const { return commands_; }
    int Count(const std::string& command) const {
        return static_cast<int>(std::count(commands_.begin(), commands_.end(), command));
    }
    bool Write(const std::string& bytes) { return terminal_.Write(bytes); }

  private:
    void ReadCommands() {
        pollfd fd{terminal_.masterFd(), POLLIN, 0};
        // Without an open station side the master reports a hang-up: nothing to read.
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
            char bytes[256];
            const ssize_t n = read(terminal_.masterFd(), bytes, sizeof bytes);
            if (n <= 0) {
                return;
            }
            pending_.append(bytes, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                const std::string command = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                commands_.push_back(command);
                if (answer) {
                    if (const std::string reply = answer(command); !reply.empty()) {
                        terminal_.Write(reply);
                    }
                }
            }
        }
    }

    PseudoTerminal terminal_;
    QTimer poller_;
    std::string pending_;
    std::vector<std::string> commands_;
};

inline constexpr const char* kProbeLine = "$i0000\r";
inline constexpr const char* kReleaseLine = "$U0000\r";

// An analyzer that answers every probe with `reply`.
inline std::function<std::string(const std::string&)> AnswerProbesWith(std::string reply) {
    return [reply](const std::string& command) {
        return command == kProbeLine ? reply : std::string();
    };
}
