#pragma once
// Every message box of the stations goes through ShowMessage, so that tests can
// answer and record them. Texts are shown exactly as given, with no icon.
#include <functional>
#include <string>
#include <vector>

class QWidget;

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
    std::string text;
    MessageButtons buttons;
};

MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons = MessageButtons::Ok,
                          QWidget* parent = nullptr);

// Tests: answer every message with `responder` instead of showing a box.
// Passing an empty function restores the real boxes.
using MessageResponder = std::function<MessageAnswer(const MessageRequest&)>;
void SetMessageResponder(MessageResponder responder);

// Tests: a responder that records the texts and answers Ok, or `yesNoAnswer` to questions.
class MessageRecorder {
  public:
    explicit MessageRecorder(MessageAnswer yesNoAnswer = MessageAnswer::Yes);
    ~MessageRecorder();
    const std::vector<std::string>& texts() const { return texts_; }
    void setYesNoAnswer(MessageAnswer answer) { yesNoAnswer_ = answer; }
    void clear() { texts_.clear(); }

  private:
    std::vector<std::string> texts_;
    MessageAnswer yesNoAnswer_;
};
