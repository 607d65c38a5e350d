/*
 * Forks the test process and carries the child's message box texts back through a pipe. The parent
 * drains the pipe to its end, then collects the exit status and cuts the bytes at each zero into
 * separate messages.
 */
#include "tests/qervo/store/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/message_box.h"

ChildOutcome RunInChild(const std::function<void()>& body, MessageAnswer yesNoAnswer) {
    ChildOutcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        return outcome;
    }
    // Output still buffered here would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const int out = channel[1];
        SetMessageResponder([out, yesNoAnswer](const MessageRequest& request) {
            // Each text travels with its terminating zero.
            (void)!write(out, request.text.c_str(), request.text.size() + 1);
            return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : yesNoAnswer;
        });
        body();
        _exit(0);
    }
    // While the parent holds a write end, read() below cannot report end of file. Reading before
    // waitpid() keeps the child from blocking on a full pipe.
    close(channel[1]);
    std::string received;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    for (std::size_t start = 0; start < received.size();) {
        const std::size_t end = received.find('\0', start);
        outcome.messages.push_back(received.substr(start, end - start));
        start = end + 1;
    }
    return outcome;
}
