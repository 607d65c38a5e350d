#pragma once
// Keeps every message of Qt's logging while it lives, as "category: text"
// lines, for the tests that read what a station logs.
#include <QtGlobal>
#include <string>

class LogRecorder {
  public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Everything logged so far, one line a message.
    std::string text() const;
    bool Contains(const std::string& part) const { return text().find(part) != std::string::npos; }

  private:
    QtMessageHandler previous_;
};
