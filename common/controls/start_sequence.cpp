/*
 * Queues steps and runs them as a chain of callbacks: each step receives a function that starts
 * the next one, and the last starts the caller's final callback. Messages are queued as ordinary
 * steps whose callback is the box's answer.
 */
#include "common/controls/start_sequence.h"

#include <memory>

namespace {

using Steps = std::shared_ptr<const std::vector<StartStep>>;

void RunFrom(const Steps& steps, std::size_t index, std::function<void()> done) {
    if (index == steps->size()) {
        if (done) {
            done();
        }
        return;
    }
    (*steps)[index]([steps, index, done = std::move(done)]() mutable {
        // The final callback is moved along the chain, so a step must call its continuation no
        // more than once.
        RunFrom(steps, index + 1, std::move(done));
    });
}

}  // namespace

StartSequence& StartSequence::Tell(MessageRequest message) {
    return Then([parent = parent_, message = std::move(message)](std::function<void()> next) {
        // Whichever button is pressed, the answer is ignored and the chain goes on.
        OpenMessage(parent, message.text, message.buttons,
                    [next = std::move(next)](MessageAnswer) { next(); });
    });
}

StartSequence& StartSequence::Tell(std::vector<MessageRequest> messages) {
    for (MessageRequest& message : messages) {
        Tell(std::move(message));
    }
    return *this;
}

StartSequence& StartSequence::Then(StartStep step) {
    steps_.push_back(std::move(step));
    return *this;
}

void StartSequence::Run(std::function<void()> done) {
    // The steps move into shared storage that the pending callbacks hold, so they outlive this
    // object.
    RunFrom(std::make_shared<const std::vector<StartStep>>(std::move(steps_)), 0, std::move(done));
    steps_.clear();
}

void TellInTurn(QWidget* parent, std::vector<MessageRequest> messages, std::function<void()> told) {
    StartSequence(parent).Tell(std::move(messages)).Run(std::move(told));
}
