/*
 * Plays the device end of a serial line on a pseudo-terminal's master, while the program under
 * test opens the slave through a COM link. Reads share one deadline across their loops, so many
 * small arrivals cannot stretch the timeout. Once the master is closed, masterFd_ is -1 and the
 * transfer loops end at once. A second class points STATION_PORTS to a folder and later restores
 * it.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as "wait forever".
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0 || grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        CloseFarSide();
        throw std::runtime_error("cannot make a pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(masterFd_, name, sizeof name) != 0) {
        CloseFarSide();
        throw std::runtime_error("cannot name the pseudo-terminal");
    }
    slavePath_ = name;
}

PseudoTerminal::~PseudoTerminal() {
    CloseFarSide();
}

std::string PseudoTerminal::LinkAsPort(const std::string& folder, int portNumber) const {
    const std::filesystem::path link =
        std::filesystem::path(folder) / ("COM" + std::to_string(portNumber));
    std::filesystem::create_symlink(slavePath_, link);
    return link.string();
}

bool PseudoTerminal::Write(std::string_view bytes) {
    std::size_t sent = 0;
    while (masterFd_ >= 0 && sent < bytes.size()) {
        const ssize_t count = write(masterFd_, bytes.data() + sent, bytes.size() - sent);
        if (count > 0) {
            // One write may take only part: if 4000 of 6000 bytes go out, the next round offers
            // the last 2000.
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return sent == bytes.size();
}

std::string PseudoTerminal::Read(std::size_t count, int timeoutMs) {
    std::string got;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (masterFd_ >= 0 && got.size() < count) {
        pollfd pfd{masterFd_, POLLIN, 0};
        if (poll(&pfd, 1, MillisecondsLeft(deadline)) <= 0 || (pfd.revents & POLLIN) == 0) {
            break;
        }
        char buffer[4096];
        // Never takes more than was asked for; later bytes stay in the terminal for the next call.
        const std::size_t wanted = std::min(sizeof buffer, count - got.size());
        const ssize_t n = read(masterFd_, buffer, wanted);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string PseudoTerminal::ReadUntil(std::string_view text, int timeoutMs) {
    std::string got;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!got.ends_with(text)) {
        // Reading single bytes leaves everything after `text` for the next read. With 5000 ms
        // given and 1200 gone, this call may wait 3800.
        const std::string more = Read(1, MillisecondsLeft(deadline));
        if (more.empty()) {
            break;
        }
        got += more;
    }
    return got;
}

void PseudoTerminal::CloseFarSide() {
    if (masterFd_ >= 0) {
        close(masterFd_);
        masterFd_ = -1;
    }
}

ScopedStationPorts::ScopedStationPorts(const std::string& folder) {
    if (const char* value = getenv("STATION_PORTS"); value != nullptr) {
        // Tells a variable that was set but empty from one that was not set, which the destructor
        // must remove again.
        hadValue_ = true;
        // Copied before setenv, which may invalidate the pointer from getenv.
        formerValue_ = value;
    }
    setenv("STATION_PORTS", folder.c_str(), 1);
}

ScopedStationPorts::~ScopedStationPorts() {
    if (hadValue_) {
        setenv("STATION_PORTS", formerValue_.c_str(), 1);
    } else {
        unsetenv("STATION_PORTS");
    }
}
