#pragma once
// The Breath station's serial link to the analyzer, shaped like the station
// core's port object: open by 0-based port index and speed index, write a
// command, and one frameReceived signal per completed line (without '$' and
// '\n'), delivered on the user-interface thread.
//
// For now it sits on the serial module's CommOpen / CommTakeFrame calls with
// the Breath variant; it is the one place that knows them.
#include <QByteArray>
#include <QObject>

class BreathLink : public QObject {
    Q_OBJECT
  public:
    explicit BreathLink(QObject* parent = nullptr);
    ~BreathLink() override;

    // 0, or CommOpen's failure code (9: index 6 or more).
    int Open(int portIndex, int speedIndex);
    // 1, or 0 when no port was open.
    int Close();
    // 1 when written, 0 on failure or with no port.
    int Write(const char* text);
    bool IsOpen() const;

  signals:
    void frameReceived(const QByteArray& frame);

  protected:
    bool event(QEvent* event) override;
};
