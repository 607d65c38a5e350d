#include "breath/card/card_poll.h"

#include "breath/card/card_service.h"

CardPoll::CardPoll(CardService& service, QObject* parent) : QObject(parent), service_(service) {
    timer_.setInterval(kPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &CardPoll::Poll);
}

void CardPoll::SetIdle(bool idle) {
    idle_ = idle;
    if (idle) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void CardPoll::Poll() {
    // A request still waiting (a card being written, a slow reader) makes this tick pass.
    if (!idle_ || !service_.IsReaderOpen() || service_.IsBusy())
        return;
    service_.SelectCard(this, [this](std::optional<CardSerial> serial) {
        if (idle_ && serial)
            emit cardSelected(*serial);
    });
}
