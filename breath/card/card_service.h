#pragma once
// The card reader on a thread of its own: a reader may take a good part of a
// second for a selection and a six-block write, and the windows must keep
// answering meanwhile. Every request runs on the reader's thread, one after the
// other; its answer comes back on the service's own thread (the user-interface
// thread that made it) and is dropped when the `context` object given with the
// request is gone by then.
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "breath/card/card_operations.h"

class CardService : public QObject {
    Q_OBJECT
  public:
    CardService(std::unique_ptr<card::CardReader> reader, const card::CardKeyBytes& key,
                QObject* parent = nullptr);
    // Lets the request in progress finish, then stops the reader's thread.
    ~CardService() override;

    // Opens the reader (once, at start-up). `done(true)` when it opened.
    void OpenReader(QObject* context, std::function<void(bool opened)> done);
    // True once the reader has opened.
    bool IsReaderOpen() const { return handle_.load() >= 0; }
    // True while a request waits or runs.
    bool IsBusy() const { return pending_.load() > 0; }

    // Selects the card in the field (SelectCard): its serial, or nothing.
    void SelectCard(QObject* context, std::function<void(std::optional<CardSerial>)> done);
    // Writes a subject's card or blanks it (WriteSubjectCard). `listedSerials`:
    // the card serials of every subject now listed (Register only).
    void WriteSubjectCard(const CardSubjectFields& fields, CardPurpose purpose,
                          std::vector<CardSerial> listedSerials, QObject* context,
                          std::function<void(const CardWriteOutcome&)> done);

    // Blanks the card in the field when it is `expected` (EraseSubjectCard).
    void EraseSubjectCard(const CardSerial& expected, QObject* context,
                          std::function<void(const CardWriteOutcome&)> done);

  private:
    // Runs `job` on the reader's thread and hands its result to `done` here, while `context` lives.
    template <typename Result>
    void Post(QObject* context, std::function<Result()> job, std::function<void(Result)> done);

    QThread thread_;
    QObject* worker_;                           // lives on thread_; deleted after the thread ends
    std::unique_ptr<card::CardReader> reader_;  // used on thread_ only
    const card::CardKeyBytes key_;
    std::atomic<std::int16_t> handle_{-1};
    std::atomic<int> pending_{0};
};
