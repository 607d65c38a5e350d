/*
 * Turns a message into an open QMessageBox or, with a test responder set or no QApplication, into
 * an immediate answer. OpenMessage asks AnswerWithoutBox first and builds a box only when that
 * gives nothing. MessageSlot and OpenMessagesInTurn build on OpenMessage and follow the box
 * through its signals or its callback. The responder is one function for the whole process, which
 * MessageRecorder sets and clears.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <optional>

#include "platform/window_placement.h"

namespace {
MessageResponder& Responder() {
    static MessageResponder responder;
    return responder;
}
}  // namespace

void SetMessageResponder(MessageResponder responder) {
    Responder() = std::move(responder);
}

namespace {

// The answer when no box can be shown: no window system, as for a tool.
std::optional<MessageAnswer> AnswerWithoutBox(const std::string& text, MessageButtons buttons) {
    // The responder comes first, so tests get their answers even where a window system is present.
    if (Responder()) {
        return Responder()(MessageRequest{text, buttons});
    }
    // The cast also fails for a plain QCoreApplication, which cannot show widgets. A question is
    // then answered No, so nothing is agreed to unasked.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }
    return std::nullopt;
}

void SetUpBox(QMessageBox& box, const std::string& text, MessageButtons buttons) {
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setIcon(QMessageBox::NoIcon);
    SetMessageText(box, text);
    box.setStandardButtons(buttons == MessageButtons::YesNo
                               ? QMessageBox::Yes | QMessageBox::No
                               : QMessageBox::StandardButtons(QMessageBox::Ok));
}

MessageAnswer AnswerOf(const QMessageBox& box, MessageButtons buttons) {
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    // Closing with Escape or the window's close button does not click Yes, so it ends up as No.
    return box.clickedButton() == box.button(QMessageBox::Yes) ? MessageAnswer::Yes
                                                               : MessageAnswer::No;
}

}  // namespace

void SetMessageText(QMessageBox& box, const std::string& text) {
    // The station's texts are 8-bit; the fixed messages are plain ASCII.
    box.setText(QString::fromLocal8Bit(text.c_str()));
}

QMessageBox* OpenMessage(QWidget* parent, const std::string& text, MessageButtons buttons,
                         std::function<void(MessageAnswer)> answered) {
    if (const std::optional<MessageAnswer> answer = AnswerWithoutBox(text, buttons)) {
        if (answered) {
            answered(*answer);
        }
        return nullptr;
    }
    auto* box = new QMessageBox(parent);
    SetUpBox(*box, text, buttons);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // With the box as context the connection ends with it. Deletion on close is deferred, so the
    // clicked button can still be read here.
    QObject::connect(box, &QDialog::finished, box, [box, buttons, answered = std::move(answered)] {
        if (answered) {
            answered(AnswerOf(*box, buttons));
        }
    });
    box->open();
    // Without a window manager nothing else gives it the keyboard, nor gives
    // the keyboard back once it is answered.
    TakeKeyboard(*box);
    return box;
}

void OpenMessagesInTurn(QWidget* parent, std::vector<std::string> texts) {
    if (texts.empty()) {
        return;
    }
    // Copied out before the erase, which would otherwise overwrite or destroy it. With texts A, B
    // and C, A is opened while B and C wait in the callback; answering A opens B with only C left.
    const std::string first = texts.front();
    texts.erase(texts.begin());
    // A parent that goes before the answer takes the rest of its messages with it.
    OpenMessage(parent, first, MessageButtons::Ok,
                [hadParent = parent != nullptr, parent = QPointer<QWidget>(parent),
                 rest = std::move(texts)](MessageAnswer) {
                    // A null QPointer alone cannot tell "no parent given" from "parent destroyed",
                    // hence the separate flag.
                    if (!hadParent || parent) {
                        OpenMessagesInTurn(parent, rest);
                    }
                });
}

MessageSlot::~MessageSlot() {
    // The lambda holds this slot's address, so it must not run once the slot is gone while its box
    // stays open.
    QObject::disconnect(destroyedConnection_);
}

void MessageSlot::Tell(QWidget* parent, const std::string& text, MessageButtons buttons,
                       std::function<void(MessageAnswer)> answered) {
    if (isOpen()) {
        SetMessageText(*box_, text);
        return;
    }
    // A box answered a moment ago may still wait for its deletion.
    QObject::disconnect(destroyedConnection_);
    // The old box's late destroyed signal would have cleared the pointer to this new box, so its
    // connection had to go first. The result is null when the message was answered at once.
    box_ = OpenMessage(parent, text, buttons, std::move(answered));
    if (box_ != nullptr) {
        destroyedConnection_ =
            QObject::connect(box_, &QObject::destroyed, [this] { box_ = nullptr; });
    }
}

bool MessageSlot::isOpen() const {
    // A closed box awaiting deletion still has a valid pointer but is no longer visible, so it
    // counts as not open.
    return box_ != nullptr && box_->isVisible();
}

QMessageBox* MessageSlot::box() const {
    return isOpen() ? box_ : nullptr;
}

MessageRecorder::MessageRecorder(MessageAnswer yesNoAnswer) : yesNoAnswer_(yesNoAnswer) {
    // The responder keeps this recorder's address, so the recorder must stay in place until its
    // destructor removes the responder.
    SetMessageResponder([this](const MessageRequest& request) {
        texts_.push_back(request.text);
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : yesNoAnswer_;
    });
}

MessageRecorder::~MessageRecorder() {
    // Brings back the real boxes, not a responder that was set before this recorder.
    SetMessageResponder({});
}
