/*
 * Turns each card request into a job for the reader's thread and brings its result back to the
 * service's own thread. The public methods only pack their arguments into a job and leave the
 * queueing, the count of open requests and the check on the asker to Post. The jobs share the
 * reader and its handle, which is negative until OpenReader has succeeded, so that request has to
 * come first.
 */
#include "breath/card/card_service.h"
#include "platform/thread_handoff.h"

#include <QMetaObject>
#include <QPointer>

CardService::CardService(std::unique_ptr<card::CardReader> reader, const card::CardKeyBytes& key,
                         QObject* parent)
    : QObject(parent), worker_(new QObject), reader_(std::move(reader)), key_(key) {
    thread_.setObjectName("card reader");
    // The worker is created without a parent because Qt refuses to move an object that has one to
    // another thread.
    worker_->moveToThread(&thread_);
    thread_.start();
}

CardService::~CardService() {
    thread_.quit();
    // Once this returns no job can be running, so the reader, the key and the handle can be
    // destroyed after it.
    thread_.wait();
    delete worker_;
}

template <typename Result>
void CardService::Post(QObject* context, std::function<Result()> job,
                       std::function<void(Result)> done) {
    // Counted before queueing, so IsBusy() is true as soon as the request is made, not only once
    // it runs.
    ++pending_;
    // The guard is made and read on this object's thread only; the answer
    // travels there first and is dropped when the asker is gone by then.
    QPointer<QObject> guard(context);
    InvokeQueued(worker_, [this, guard, job = std::move(job), done = std::move(done)] {
        Result result = job();
        // Lowered before the answer is queued, so IsBusy() can already be false while `done` has
        // yet to run.
        --pending_;
        InvokeQueued(this, [guard, done, result] {
            if (guard)
                done(result);
        });
    });
}

void CardService::OpenReader(QObject* context, std::function<void(bool)> done) {
    Post<bool>(
        context,
        [this] {
            const std::int16_t handle = ::OpenCardReader(*reader_);
            // A failed open is stored too; its negative handle keeps IsReaderOpen() false. The
            // handle is atomic because that method reads it from another thread.
            handle_.store(handle);
            return handle >= 0;
        },
        std::move(done));
}

void CardService::SelectCard(QObject* context,
                             std::function<void(std::optional<CardSerial>)> done) {
    Post<std::optional<CardSerial>>(
        context,
        [this]() -> std::optional<CardSerial> {
            CardSerial serial{};
            // The leading :: reaches the free function; a plain SelectCard would find this class's
            // member instead.
            if (handle_.load() < 0 || !::SelectCard(*reader_, handle_.load(), serial)) {
                return std::nullopt;
            }
            return serial;
        },
        std::move(done));
}

void CardService::WriteSubjectCard(const CardSubjectFields& fields, CardPurpose purpose,
                                   std::vector<CardSerial> listedSerials, QObject* context,
                                   std::function<void(const CardWriteOutcome&)> done) {
    Post<CardWriteOutcome>(
        context,
        [this, fields, purpose, listed = std::move(listedSerials)] {
            // The handle is not tested here, since the free function answers NoReader for a
            // negative one. The job owns copies of the fields and the list, so the caller's may go
            // away.
            return ::WriteSubjectCard(*reader_, handle_.load(), key_, fields, purpose, listed);
        },
        [done = std::move(done)](CardWriteOutcome outcome) { done(outcome); });
}

void CardService::EraseSubjectCard(const CardSerial& expected, QObject* context,
                                   std::function<void(const CardWriteOutcome&)> done) {
    Post<CardWriteOutcome>(
        context,
        [this, expected] { return ::EraseSubjectCard(*reader_, handle_.load(), key_, expected); },
        [done = std::move(done)](CardWriteOutcome outcome) { done(outcome); });
}
