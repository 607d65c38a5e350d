// The QERVO station as it starts, ending as soon as its main window is idle.
// Its program folder is the folder it lies in; a first start there answers
// the start-up's questions with yes.
#include <QCoreApplication>

#include "platform/message_box.h"
#include "qervo/shell/application.h"

int main(int argc, char** argv) {
    SetMessageResponder([](const MessageRequest& request) {
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    });
    return RunQervoStation(argc, argv, [] { QCoreApplication::quit(); });
}
