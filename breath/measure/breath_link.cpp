/*
 * Wraps a serial port set up with the Breath variant, reduces its return codes to booleans and
 * passes its completed frames on as this class's own signal.
 */
#include "breath/measure/breath_link.h"

#include "breath/measure/breath_serial.h"

BreathLink::BreathLink(QObject* parent) : QObject(parent), port_(kBreathComm) {
    connect(&port_, &SerialPort::frameReceived, this, &BreathLink::frameReceived);
}

BreathLink::~BreathLink() = default;

SerialOpenOutcome BreathLink::Open(int portIndex, int speedIndex) {
    const bool opened = port_.Open(portIndex, speedIndex) == kCommOk;
    return SerialOpenOutcome{opened, port_.lastOpenFailure()};
}

void BreathLink::Close() {
    port_.Close();
}

bool BreathLink::Write(const char* text) {
    // Only a return of exactly 1 counts as written.
    return port_.Write(text) == 1;
}

bool BreathLink::IsOpen() const {
    return port_.IsOpen();
}
