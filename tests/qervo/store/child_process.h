#pragma once
// Runs part of a test in a child process, for behaviour that ends the process
// (exit status 255) or that needs process limits of its own.
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"

struct ChildOutcome {
    bool exited = false;                // false when a signal ended it
    int status = -1;                    // exit status when `exited`
    std::vector<std::string> messages;  // message box texts, in order
};

// Forks; the child answers every message box (OK, or `yesNoAnswer` to a
// question), reports its text to the parent, runs `body` and exits with
// status 0 if `body` returns.
ChildOutcome RunInChild(const std::function<void()>& body,
                        MessageAnswer yesNoAnswer = MessageAnswer::Yes);
