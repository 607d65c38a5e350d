// analyzer_sim: a breath-alcohol analyzer on a pseudo-terminal, for the
// stations to talk to on a machine without one. The slave side is entered as
// COM<n> in a STATION_PORTS folder; the master side stays open here for the
// whole run, so the station may open and close its port as often as it likes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tools/analyzer_sim/analyzer_simulator.h"
#include "tools/analyzer_sim/sim_options.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// Poll no longer than this, so that a stop request and a returning peer are
// noticed promptly; also the rest taken while nobody has the port open.
constexpr int kPollSliceMs = 100;

std::int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// The traffic log shows control bytes as escapes: "$END\r\n".
std::string Printable(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

struct Pty {
    int master = -1;
    std::string slavePath;
};

// A raw, non-blocking master: a station that stops reading must not stall us.
bool OpenPty(Pty& pty, std::string& error) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128];
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 ||
        ptsname_r(pty.master, name, sizeof name) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    pty.slavePath = name;
    // Until a slave has been opened and closed once, the master reports no
    // hang-up and lines written to it would wait for the station's first open.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        close(slave);
    }
    termios settings{};
    if (tcgetattr(pty.master, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(pty.master, TCSANOW, &settings);
    }
    return true;
}

struct PortEntry {
    std::string folder;  // ends with '/'
    std::string linkPath;
    std::string textPath;
    bool createdFolder = false;
};

bool ChooseFolder(const std::string& wanted, PortEntry& entry, std::string& error) {
    std::string folder = wanted;
    if (folder.empty()) {
        const char* fromEnvironment = std::getenv("STATION_PORTS");
        folder = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    if (folder.empty()) {
        char pattern[] = "/tmp/analyzer_sim.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error = std::string("cannot make a folder: ") + std::strerror(errno);
            return false;
        }
        folder = pattern;
        entry.createdFolder = true;
    } else {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    entry.folder = folder;
    return true;
}

// Enters the slave as COM<n> with the texts the system would report for the
// analyzer's bridge. A leftover link of an earlier run is replaced; anything
// else of that name is left alone.
bool EnterPort(const Pty& pty, int port, const std::string& usbSerial, PortEntry& entry,
               std::string& error) {
    entry.linkPath = entry.folder + "COM" + std::to_string(port);
    entry.textPath = entry.linkPath + ".txt";
    struct stat existing {};
    if (lstat(entry.linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = entry.linkPath + " exists and is not a link";
            return false;
        }
        std::fprintf(stderr, "replacing the earlier link %s\n", entry.linkPath.c_str());
        unlink(entry.linkPath.c_str());
    }
    if (symlink(pty.slavePath.c_str(), entry.linkPath.c_str()) != 0) {
        error = "cannot make " + entry.linkPath + ": " + std::strerror(errno);
        return false;
    }
    // The third line lets the bridge lookup of a new configuration find this port.
    std::ofstream texts(entry.textPath, std::ios::trunc);
    texts << "STMicroelectronics Virtual COM Port\n"
             "STMicroelectronics Breath Analyzer\n"
             "driver=cp210x\n";
    if (!usbSerial.empty()) {
        texts << "serial=" << usbSerial << "\n";
    }
    if (!texts) {
        error = "cannot write " + entry.textPath;
        return false;
    }
    return true;
}

bool LinkIsOurs(const Pty& pty, const PortEntry& entry) {
    char target[256];
    const ssize_t length = readlink(entry.linkPath.c_str(), target, sizeof target - 1);
    return length > 0 && std::string(target, static_cast<std::size_t>(length)) == pty.slavePath;
}

// Removes the entry, unless another run has since put its own link there.
void RemovePort(const Pty& pty, const PortEntry& entry) {
    if (LinkIsOurs(pty, entry)) {
        unlink(entry.linkPath.c_str());
        unlink(entry.textPath.c_str());
    }
    if (entry.createdFolder) {
        rmdir(entry.folder.c_str());
    }
}

// A fresh pseudo-terminal behind the same entry, as if the analyzer's cable
// had been plugged in again. A station that locked its port with TIOCEXCL
// leaves the lock on the slave for as long as our master lives, and could not
// open the old one again without privileges; the link is swapped in one rename.
void RenewPty(Pty& pty, const PortEntry& entry, bool quiet) {
    if (!LinkIsOurs(pty, entry)) {
        return;  // another run has taken the entry over
    }
    Pty fresh;
    std::string error;
    const std::string temporary = entry.linkPath + ".new";
    unlink(temporary.c_str());
    if (!OpenPty(fresh, error) || symlink(fresh.slavePath.c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), entry.linkPath.c_str()) != 0) {
        std::fprintf(stderr, "analyzer_sim: cannot renew the port: %s\n",
                     error.empty() ? std::strerror(errno) : error.c_str());
        unlink(temporary.c_str());
        if (fresh.master >= 0) {
            close(fresh.master);
        }
        return;
    }
    close(pty.master);
    pty = fresh;
    if (!quiet) {
        std::printf("-- the port is now %s\n", pty.slavePath.c_str());
        std::fflush(stdout);
    }
}

void Log(bool quiet, const char* direction, const std::string& bytes) {
    if (!quiet) {
        std::printf("%s %s\n", direction, Printable(bytes).c_str());
        std::fflush(stdout);
    }
}

// Writes one line to the station. While the port is not open the line is
// lost, as it would be on a real line; so is it when the station has stopped
// reading until the terminal's buffer is full.
void Send(int master, const std::string& bytes, bool peerPresent, bool quiet) {
    if (!peerPresent) {
        return;
    }
    const ssize_t written = write(master, bytes.data(), bytes.size());
    Log(quiet, written == static_cast<ssize_t>(bytes.size()) ? "->" : "-x", bytes);
}

void NotePeer(bool& peerPresent, bool present, bool quiet) {
    if (present != peerPresent) {
        Log(quiet, "--", present ? "port opened" : "port closed");
    }
    peerPresent = present;
}

int TimeoutUntil(std::int64_t dueMs, std::int64_t nowMs) {
    if (dueMs == AnalyzerSimulator::kNever) {
        return kPollSliceMs;
    }
    const std::int64_t wait = dueMs - nowMs;
    return wait <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(wait, kPollSliceMs));
}

void Run(Pty& pty, const PortEntry& entry, const ProgramOptions& options) {
    AnalyzerSimulator simulator(options.simulator, NowMs());
    bool peerPresent = false;
    char buffer[512];
    while (!stopRequested) {
        pollfd poller{pty.master, POLLIN, 0};
        const int ready = poll(&poller, 1, TimeoutUntil(simulator.NextDueMs(), NowMs()));
        if (ready < 0 && errno != EINTR) {
            std::perror("poll");
            return;
        }
        bool hungUp = false;
        if (ready > 0 && (poller.revents & POLLIN) != 0) {
            const ssize_t count = read(pty.master, buffer, sizeof buffer);
            if (count > 0) {
                NotePeer(peerPresent, true, options.quiet);
                for (const std::string& line :
                     simulator.Receive(std::string_view(buffer, count), NowMs())) {
                    Log(options.quiet, "<-", line);
                }
            } else if (count < 0 && errno == EIO) {
                hungUp = true;
            }
        } else if (ready > 0 && (poller.revents & (POLLHUP | POLLERR)) != 0) {
            hungUp = true;
        } else if (ready == 0) {
            NotePeer(peerPresent, true, options.quiet);  // no hang-up reported: the slave is open
        }
        if (hungUp) {
            // Nobody has the port open: the master reports the hang-up at
            // once on every poll, so rest a while instead of spinning.
            if (peerPresent) {
                NotePeer(peerPresent, false, options.quiet);
                RenewPty(pty, entry, options.quiet);
            }
            poll(nullptr, 0, kPollSliceMs);
        }
        for (const std::string& bytes : simulator.TakeDue(NowMs())) {
            Send(pty.master, bytes, peerPresent, options.quiet);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "analyzer_sim: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    InstallSignalHandlers();
    Pty pty;
    PortEntry entry;
    if (!OpenPty(pty, error) || !ChooseFolder(options.folder, entry, error) ||
        !EnterPort(pty, options.port, options.usbSerial, entry, error)) {
        std::fprintf(stderr, "analyzer_sim: %s\n", error.c_str());
        if (entry.createdFolder) {
            rmdir(entry.folder.c_str());
        }
        return 1;
    }
    const std::string folder = entry.folder.substr(0, entry.folder.size() - 1);
    std::printf("analyzer simulator on COM%d (%s) in %s: export STATION_PORTS=%s\n", options.port,
                pty.slavePath.c_str(), folder.c_str(), folder.c_str());
    std::fflush(stdout);
    Run(pty, entry, options);
    RemovePort(pty, entry);
    close(pty.master);
    return 0;
}
