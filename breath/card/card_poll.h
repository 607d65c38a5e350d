#pragma once
// The main window's idle card poll: every 500 ms while the station is idle and
// the reader is open, the card in the field is selected, silently. A card that
// was selected is reported by cardSelected (the station keeps its serial in
// the current record). While the station is not idle nothing is selected, and
// an answer that arrives after the station left idle is dropped.
#include <QObject>
#include <QTimer>

#include "breath/card/card_operations.h"

class CardService;

class CardPoll : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPeriodMs = 500;

    explicit CardPoll(CardService& service, QObject* parent = nullptr);

    // The measurement cycle is idle (true) or busy (false); the poll runs only while idle.
    void SetIdle(bool idle);
    bool IsPolling() const { return timer_.isActive(); }

  signals:
    void cardSelected(const CardSerial& serial);

  private:
    void Poll();

    CardService& service_;
    QTimer timer_;
    bool idle_ = false;
};
