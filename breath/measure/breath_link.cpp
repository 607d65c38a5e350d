#include "breath/measure/breath_link.h"

BreathLink::BreathLink(QObject* parent) : QObject(parent), port_(kBreathComm) {
    connect(&port_, &SerialPort::frameReceived, this, &BreathLink::frameReceived);
}

BreathLink::~BreathLink() = default;

int BreathLink::Open(int portIndex, int speedIndex) {
    return port_.Open(portIndex, speedIndex);
}

int BreathLink::Close() {
    return port_.Close();
}

int BreathLink::Write(const char* text) {
    return port_.Write(text);
}

bool BreathLink::IsOpen() const {
    return port_.IsOpen();
}
