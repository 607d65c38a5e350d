/*
 * Starts server programs and keeps count of those still running. Start spawns the child and hands
 * its pid to Watch, which waits for its end from the event loop, through a notifier on a process
 * descriptor or, where none can be had, a polling timer. Both paths collect the exit status, lower
 * the count and emit Ended, so they need the owner's thread to be running an event loop.
 */
#include "platform/conversation/server_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// A descriptor that becomes readable when the process ends (Linux 5.3 on).
int OpenProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // The same answer an older kernel gives to the system call, so Watch needs one test for both
    // cases and falls back to polling.
    errno = ENOSYS;
    return -1;
#endif
}

// The char* array posix_spawn takes, over `texts`, which outlive it.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

constexpr int kPollMs = 500;  // without a process handle: how often to look

}  // namespace

ServerProcesses::ServerProcesses(QObject* parent) : QObject(parent) {}

ServerProcesses::~ServerProcesses() = default;

pid_t ServerProcesses::Start(const QString& program, const QStringList& arguments) {
    // By convention argv[0] is the program itself; the caller's arguments follow from argv[1].
    std::vector<std::string> texts{program.toStdString()};
    for (const QString& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    std::vector<char*> argv = NullTerminated(texts);
    // The server inherits the station's environment (its display, its
    // session bus), taken as a copy of its own.
    std::vector<std::string> variables;
    for (const QString& variable : QProcessEnvironment::systemEnvironment().toStringList()) {
        variables.push_back(variable.toStdString());
    }
    std::vector<char*> envp = NullTerminated(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so a name without a slash is taken from the current
    // folder. It returns its error number instead of setting errno.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return -1;
    }
    // Counted before Watch, since the code that sees the end takes one off again.
    ++running_;
    Watch(pid);
    return pid;
}

void ServerProcesses::Watch(pid_t pid) {
    const int handle = OpenProcessHandle(pid);
    if (handle >= 0) {
        auto* notifier = new QSocketNotifier(handle, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier, handle, pid] {
            // Disabled before the descriptor is closed, as its number may be reused at once.
            // Deletion is deferred because this code runs inside the notifier's own signal.
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(handle);
            Reap(pid);
        });
        return;
    }
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll, pid] {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // 0 means still running. ECHILD means there is no such child left to wait for, which also
        // counts as ended; otherwise the timer would poll for ever.
        if (ended == pid || (ended < 0 && errno == ECHILD)) {
            poll->stop();
            poll->deleteLater();
            --running_;
            emit Ended(pid);
        }
    });
    poll->start(kPollMs);
}

void ServerProcesses::Reap(pid_t pid) {
    int status = 0;
    // Called once the descriptor has reported the end, so this wait does not hold up the event
    // loop. Only an interrupted call is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Lowered before the signal, so a slot that reads running() no longer counts this process.
    --running_;
    emit Ended(pid);
}
