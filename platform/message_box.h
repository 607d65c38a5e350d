#pragma once
// Every message box of the stations goes through OpenMessage: window-modal,
// answered through a function while the event loop runs on, so that no box
// nests a loop; tests can answer and record them. Texts are shown exactly as
// given, with no icon.
#include <QMetaObject>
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

class QMessageBox;
// The message shown without waiting for it: window-modal over `parent`'s
// window, the caller's event loop keeps running (frames, timers), and
// `answered` is called once the operator closes the box (Escape is No, or Ok).
// Returns the open box, which deletes itself when closed; nullptr when a
// test's responder, or the lack of a window system, answered at once (then
// `answered` has already run).
QMessageBox* OpenMessage(QWidget* parent, const std::string& text,
                         MessageButtons buttons = MessageButtons::Ok,
                         std::function<void(MessageAnswer)> answered = {});
// Messages told one after the other, each opened (as OpenMessage) once the one
// before it is answered.
void OpenMessagesInTurn(QWidget* parent, std::vector<std::string> texts);
// The text of an open box replaced, as the station's texts are shown.
void SetMessageText(QMessageBox& box, const std::string& text);

// One box at a time for one cause: while its box is open, the cause coming
// again updates the box's text instead of stacking a second box.
class MessageSlot {
  public:
    MessageSlot() = default;
    MessageSlot(const MessageSlot&) = delete;
    MessageSlot& operator=(const MessageSlot&) = delete;
    ~MessageSlot();
    // Opens the box (see OpenMessage), or shows `text` in the one still open,
    // whose answer then goes to its first `answered`.
    void Tell(QWidget* parent, const std::string& text, MessageButtons buttons = MessageButtons::Ok,
              std::function<void(MessageAnswer)> answered = {});
    bool isOpen() const;
    // The open box, nullptr when none is (tests answer it).
    QMessageBox* box() const;

  private:
    QMessageBox* box_ = nullptr;
    // Clears box_ when the box goes; let go of when the slot goes first.
    QMetaObject::Connection destroyedConnection_;
};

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
