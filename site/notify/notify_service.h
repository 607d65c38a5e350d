#pragma once
// The notifier: waits on its database connection's socket for the tests'
// wake-ups (LISTEN qervo_notify), turns each pending test at or above the
// site's level into outbox rows in the transaction that reads it, and
// delivers the outbox in order, retrying failures with a doubling delay.
// Whatever a killed notifier left in the outbox is sent after its restart.
#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <string>

#include "site/central/pg_session.h"
#include "site/notify/notify_settings.h"

class NotifyService {
  public:
    explicit NotifyService(NotifySettings settings);
    ~NotifyService();
    NotifyService(const NotifyService&) = delete;
    NotifyService& operator=(const NotifyService&) = delete;

    // Serves until `stopFd` becomes readable (a pipe's end a signal writes
    // to). False, with error(), when the database cannot be reached at the
    // start or another notifier already serves it.
    bool Serve(int stopFd);
    const std::string& error() const { return error_; }

  private:
    bool Connect();
    // Turns pending tests into outbox rows until none is left.
    bool QueuePending();
    // Delivers what is due; the seconds until the next retry is due, or -1
    // when nothing waits.
    double DeliverDue(int stopFd);
    // Turns pending programme events (case outcomes, devices out of
    // service) into outbox rows until none is left.
    bool QueueCaseEvents();
    // One message for each destination, each with a key of its own, the body
    // made for that key; `arrival` is empty for a programme event.
    bool QueueEverywhere(const std::string& arrival, const std::string& station,
                         const std::string& subject,
                         const std::function<std::string(const std::string& key)>& body);
    bool WriteOutbox(const std::string& arrival, const std::string& station,
                     const std::string& subject, const std::string& channel,
                     const std::string& destination, const std::string& body,
                     const std::string& key);

    NotifySettings settings_;
    PGconn* listener_ = nullptr;
    std::unique_ptr<PgSession> session_;
    std::string error_;
};
