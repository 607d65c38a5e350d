#pragma once
// A serial port as an object: the same reader thread, line framing and codes
// as the module functions of comm_port.h, with each announced frame emitted as
// a signal on the user-interface thread. Each station builds its own, with its
// variant (kQervoComm, kBreathComm).
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/serial/comm_port.h"

struct SerialPortState;

class SerialPort : public QObject {
    Q_OBJECT
  public:
    // Lives on the user-interface thread: frames are emitted there.
    explicit SerialPort(const CommVariant& variant, QObject* parent = nullptr);
    ~SerialPort() override;

    // Opens `port` at the bit rate of `baudIndex` at once; the codes of
    // CommOpen. A port still open is closed first.
    int Open(int port, int baudIndex);
    // The same after the variant's settle pause, run on a timer: the thread
    // keeps handling events meanwhile. Ends with openFinished. A Close before
    // the pause ends cancels the open.
    void OpenAfterPause(int port, int baudIndex);
    bool OpenPending() const;
    // Stops the reader and closes the port: 1, or 0 when none was open.
    // Frames not yet emitted are dropped with the port.
    int Close();
    // Sends `text` and waits until it is sent: 1, or 0 on failure or with no port.
    int Write(const char* text);
    bool IsOpen() const;
    // The latest completed frame (empty with no port).
    QByteArray LatestFrame() const;

    // A frame is announced only while `*gate` is not 0 (the QERVO analyzer
    // link's state); null announces every frame. The reader thread reads it.
    void SetGate(const std::atomic<std::int32_t>* gate);

  signals:
    // One completed line without its '$' and '\n' (a CR before the '\n' stays).
    // Frames that complete before the first is handled are emitted in order,
    // each once (up to 64 waiting; a flood drops the oldest).
    void frameReceived(const QByteArray& frame);
    // OpenAfterPause is done: CommOpen's code.
    void openFinished(int code);

  private:
    void EmitLatestFrame();
    void FinishPausedOpen();

    std::unique_ptr<SerialPortState> state_;
};
