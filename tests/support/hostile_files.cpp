/*
 * Makes awkward file system entries, describes them as text, and runs code in a forked child whose
 * end is sorted into hung, crashed or exited. The child sends its result back through a pipe,
 * which the parent empties before it collects the exit status.
 */
#include "tests/support/hostile_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

constexpr off_t kOneTerabyte = off_t{1} << 40;
constexpr rlim_t kAddressSpaceCap = rlim_t{2} << 30;

}  // namespace

bool MakeHostileEntry(HostileKind kind, const std::string& path) {
    switch (kind) {
        case HostileKind::Fifo:
            return mkfifo(path.c_str(), 0600) == 0;
        case HostileKind::Folder:
            return mkdir(path.c_str(), 0700) == 0;
        case HostileKind::LinkToDevZero:
            return symlink("/dev/zero", path.c_str()) == 0;
        case HostileKind::FarTooLarge: {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            // ftruncate sets the size without writing data, so the file claims 2^40 bytes while
            // its content takes no disk space.
            const bool made = fd >= 0 && ftruncate(fd, kOneTerabyte) == 0;
            if (fd >= 0) {
                close(fd);
            }
            return made;
        }
    }
    return false;
}

std::string DescribeEntry(const std::string& path) {
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and describe /dev/zero.
    if (lstat(path.c_str(), &status) != 0) {
        return "missing";
    }
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        return "link to " + std::filesystem::read_symlink(path, error).string();
    }
    if (S_ISFIFO(status.st_mode)) {
        return "fifo";
    }
    if (S_ISDIR(status.st_mode)) {
        std::error_code error;
        return std::filesystem::is_empty(path, error) ? "empty folder" : "folder with entries";
    }
    // The block count shows a write into the sparse file that leaves its size unchanged.
    return "file of " + std::to_string(status.st_size) + " bytes, " +
           std::to_string(status.st_blocks) + " blocks";
}

ChildRun RunInChild(const std::function<std::string()>& body, unsigned watchdogSeconds) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // SIGALRM's default action ends the child, and the parent reads that signal as a hang.
        alarm(watchdogSeconds);
#ifndef STATION_SANITIZED
        const rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
        setrlimit(RLIMIT_AS, &cap);
#endif
        const std::string output = body();
        (void)!write(channel[1], output.data(), output.size());
        // _exit skips the exit handlers and stdio buffers inherited from the test process.
        _exit(0);
    }
    // While the parent holds a write end open, its read loop would never see the end of the pipe.
    close(channel[1]);
    ChildRun run;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        run.hung = WTERMSIG(status) == SIGALRM;
        run.crashed = !run.hung;
    } else {
        run.status = WEXITSTATUS(status);
    }
    return run;
}
