#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageResponder& Responder() {
    static MessageResponder responder;
    return responder;
}
}  // namespace

void SetMessageResponder(MessageResponder responder) {
    Responder() = std::move(responder);
}

MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons, QWidget* parent) {
    if (Responder()) {
        return Responder()(MessageRequest{text, buttons});
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }
    QMessageBox box(parent);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setIcon(QMessageBox::NoIcon);
    // The station's texts are 8-bit; the fixed messages are plain ASCII.
    box.setText(QString::fromLocal8Bit(text.c_str()));
    if (buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
}

MessageRecorder::MessageRecorder(MessageAnswer yesNoAnswer) : yesNoAnswer_(yesNoAnswer) {
    SetMessageResponder([this](const MessageRequest& request) {
        texts_.push_back(request.text);
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : yesNoAnswer_;
    });
}

MessageRecorder::~MessageRecorder() {
    SetMessageResponder({});
}
