/*
 * Gathers Qt's log messages in one global string, under a mutex because messages can come from
 * several threads. Each new recorder clears the string before it installs the handler; the
 * destructor puts the former handler back and leaves the text.
 */
#include "tests/support/log_recorder.h"

#include <QMutex>
#include <QString>

namespace {

// The one recorder's lines: Qt's message handler is a plain function.
QMutex g_mutex;
std::string g_lines;

void Record(QtMsgType, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&g_mutex);
    g_lines += std::string(context.category != nullptr ? context.category : "default") + ": " +
               message.toStdString() + "\n";
}

}  // namespace

LogRecorder::LogRecorder() {
    {
        QMutexLocker lock(&g_mutex);
        g_lines.clear();
    }
    previous_ = qInstallMessageHandler(Record);
}

LogRecorder::~LogRecorder() {
    qInstallMessageHandler(previous_);
}

std::string LogRecorder::text() const {
    QMutexLocker lock(&g_mutex);
    return g_lines;
}
