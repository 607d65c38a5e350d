#pragma once
// A station's start, one step after another: a step runs once the one before
// it has finished, and a step that tells the operator something finishes when
// its box is answered, so the start's messages come one at a time in their
// order. Nothing waits in place: the event loop runs between the steps (a
// card reader answering from its thread, a question still open).
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"

class QWidget;

// One step: does its work and calls `next` once, when it is done.
using StartStep = std::function<void(std::function<void()> next)>;

class StartSequence {
  public:
    // Boxes open over `parent`'s window; with none, before any window.
    explicit StartSequence(QWidget* parent = nullptr) : parent_(parent) {}

    // A message to tell; the next step runs once it is answered.
    StartSequence& Tell(MessageRequest message);
    StartSequence& Tell(std::vector<MessageRequest> messages);
    StartSequence& Then(StartStep step);

    // Runs the steps in turn, then `done` (at once when there are none and
    // no box is open). The sequence may go before its steps end.
    void Run(std::function<void()> done = {});

  private:
    QWidget* parent_;
    std::vector<StartStep> steps_;
};

// Tells `messages` over `parent` one after the other, then runs `told`.
void TellInTurn(QWidget* parent, std::vector<MessageRequest> messages, std::function<void()> told);
