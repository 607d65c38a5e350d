// Runs the simulator program and talks to it over its pseudo-terminal, as a
// station would. Timeouts are hang guards only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

extern char** environ;

namespace {

constexpr int kGuardMs = 15000;

// Reads from `fd` until `text` ends what was read, or the guard time passes.
std::string ReadUntil(int fd, const std::string& text) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!received.ends_with(text) && std::chrono::steady_clock::now() < deadline) {
        pollfd poller{fd, POLLIN, 0};
        if (poll(&poller, 1, 100) > 0) {
            char c;
            if (read(fd, &c, 1) != 1) {
                break;
            }
            received += c;
        }
    }
    return received;
}

class SimulatorProcess {
  public:
    explicit SimulatorProcess(const std::string& folder) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {
            ANALYZER_SIM_PATH, "--folder", folder.c_str(), "--port", "7", "--pause", "20",
            "--idle-end",      "0",        "--quiet",      nullptr};
        if (posix_spawn(&pid_, ANALYZER_SIM_PATH, &actions, nullptr, const_cast<char* const*>(argv),
                        environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output_ = out[0];
    }
    ~SimulatorProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    bool started() const { return pid_ > 0; }
    std::string FirstLine() { return ReadUntil(output_, "\n"); }
    // Asks the program to stop; its exit status, or -1 when it does not end in time.
    int Stop() {
        kill(pid_, SIGTERM);
        for (int i = 0; i < kGuardMs / 10; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// Opens the port as the serial module does: for this process alone.
int OpenPort(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    int locked = 1;
    if (fd >= 0 &&
        (ioctl(fd, TIOCGEXCL, &locked) != 0 || locked != 0 || ioctl(fd, TIOCEXCL) != 0)) {
        close(fd);
        return -1;  // still locked by an earlier session
    }
    termios settings{};
    if (fd >= 0 && tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

std::string LinkTarget(const std::string& link) {
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
}

// Waits until the simulator has noticed a closed port and put a fresh line behind it.
bool WaitForNewLine(const std::string& link, const std::string& old) {
    for (int i = 0; i < kGuardMs / 10; ++i) {
        if (LinkTarget(link) != old) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(AnalyzerSimProgram, AnswersOverItsPortAndCleansUp) {
    ScratchFolder scratch;
    const std::string folder = scratch.path() + "ports";
    SimulatorProcess simulator(folder);
    ASSERT_TRUE(simulator.started());
    const std::string line = simulator.FirstLine();
    EXPECT_TRUE(line.starts_with("analyzer simulator on COM7 (/dev/pts/")) << line;
    EXPECT_TRUE(line.ends_with(" in " + folder + ": export STATION_PORTS=" + folder + "\n"))
        << line;
    const std::string port = folder + "/COM7";
    ASSERT_TRUE(std::filesystem::exists(port));
    EXPECT_TRUE(std::filesystem::exists(port + ".txt"));

    // The station opens and closes its port again and again, locking it each
    // time; each session finds the line unlocked.
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        const std::string terminal = LinkTarget(port);
        const int fd = OpenPort(port);
        ASSERT_GE(fd, 0);
        Send(fd, "$i0000\r\n");
        EXPECT_EQ(ReadUntil(fd, "$i7\r\n"), "$i7\r\n");
        Send(fd, "$STARTVARNOLT\r\n");
        EXPECT_EQ(ReadUntil(fd, "$END\r\n"),
                  "$CAL\r\n$WAI\r\n$STA\r\n$TRI\r\n$BRE\r\n$R:0.045 H R\r\n$END\r\n");
        close(fd);
        ASSERT_TRUE(WaitForNewLine(port, terminal));
    }

    EXPECT_EQ(simulator.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(port)));
    EXPECT_FALSE(std::filesystem::exists(port + ".txt"));
}

}  // namespace
