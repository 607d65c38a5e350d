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

    // Opens the port (a port still open is closed first): opened, or why not.
    SerialOpenOutcome Open(int portIndex, int speedIndex);
    // Lets go of the port; nothing happens when none is open.
    void Close();
    // False when the text could not be written or no port is open.
    bool Write(const char* text);
    bool IsOpen() const;

  signals:
    void frameReceived(const QByteArray& frame);

  private:
    SerialPort port_;
};
