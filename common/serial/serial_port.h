#pragma once
// A serial port as an object: a reader thread cuts the analyzer's bytes into
// lines, and each announced line is emitted as a signal on the user-interface
// thread. Each station builds its own, with its variant (CommVariant);
// listeners connect to frameReceived and disconnect again.
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/serial/serial_variant.h"

struct SerialPortState;

// Why the latest open of a port failed: the port's name (COMn), the device
// it stands for (empty when none does), the system's reason (errno; 0 when
// none) and the failure code.
struct SerialOpenFailure {
    std::string port;
    std::string device;
    int errorNumber = 0;
    int code = kCommOk;
};

// What an open of a port came to: opened, or the failure with its cause.
struct SerialOpenOutcome {
    bool opened = false;
    SerialOpenFailure failure;  // code kCommOk when opened
};

class SerialPort : public QObject {
    Q_OBJECT
  public:
    // Lives on the user-interface thread: frames are emitted there.
    explicit SerialPort(const CommVariant& variant, QObject* parent = nullptr);
    ~SerialPort() override;

    // Opens `port` (number n is COMn; with a 0-based variant index i is COM(i+1)) at
    // the bit rate of `baudIndex` (0 = 1200 ... 7 = 115200) at once and starts
    // the reader: kCommOk or a failure code. A port still open is closed first.
    int Open(int port, int baudIndex);
    // The same after the variant's settle pause, run on a timer: the thread
    // keeps handling events meanwhile. Ends with openFinished. A Close before
    // the pause ends cancels the open.
    void OpenAfterPause(int port, int baudIndex);
    bool OpenPending() const;
    // Stops the reader and closes the port: 1, or 0 when none was open.
    // Frames not yet emitted are dropped with the port.
    int Close();
    // Sends `text` (at most 4095 bytes; longer text is cut) and waits until it
    // is sent: 1, or 0 on failure (device gone) or with no port.
    int Write(const char* text);
    bool IsOpen() const;
    // Why the latest Open (or open after the pause) failed; code kCommOk after a success.
    const SerialOpenFailure& lastOpenFailure() const;
    // The latest completed frame, announced or not (empty with no port).
    QByteArray LatestFrame() const;

    // With a variant that gates on the link state, a frame is announced only
    // while `*gate` is not 0 (the owner's link state); null announces
    // every frame. The reader thread reads it.
    void SetGate(const std::atomic<std::int32_t>* gate);

  signals:
    // One completed line without its '$' and '\n' (a CR before the '\n' stays).
    // Frames that complete before the first is handled are emitted in order,
    // each once (up to 64 waiting; a flood drops the oldest).
    void frameReceived(const QByteArray& frame);
    // OpenAfterPause is done: Open's code.
    void openFinished(int code);

  private:
    void EmitNextFrame();
    void FinishPausedOpen();

    std::unique_ptr<SerialPortState> state_;
};

// The device name the station builds for a port number: "COM9", "\\\\.\\COM10".
// Both forms resolve to the same device through the port map.
void CommDeviceName(int portNumber, char name[15]);
