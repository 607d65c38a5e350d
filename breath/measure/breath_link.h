#pragma once
// The Breath station's serial link to the analyzer: the serial port object
// with the Breath variant (0-based port index, index 6 and up refused, every
// frame announced). Open by port index and speed index, write a command, and
// one frameReceived signal per completed line (without '$' and '\n'),
// delivered on the user-interface thread.
#include <QByteArray>
#include <QObject>

#include "common/serial/serial_port.h"

class BreathLink : public QObject {
    Q_OBJECT
  public:
    explicit BreathLink(QObject* parent = nullptr);
    ~BreathLink() override;

    // 0, or the open's failure code (9: index 6 or more).
    int Open(int portIndex, int speedIndex);
    // 1, or 0 when no port was open.
    int Close();
    // 1 when written, 0 on failure or with no port.
    int Write(const char* text);
    bool IsOpen() const;
    // Why the latest Open failed.
    const SerialOpenFailure& lastOpenFailure() const { return port_.lastOpenFailure(); }

  signals:
    void frameReceived(const QByteArray& frame);

  private:
    SerialPort port_;
};
