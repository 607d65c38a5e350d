#pragma once
// The service's database connections: made when a request thread needs one
// and none is idle, handed back after the request, dropped when broken or
// found closed by the server while idle. A server that went away is waited
// for a while (a failover's moment without a primary): a connection is tried
// again, and a statement whose connection is lost runs again on a new one. Each
// connection's time zone is the site's, so dates in filters and lists are
// the site's local dates.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "site/central/pg_session.h"

class PgPool {
  public:
    PgPool(std::string connection, std::string timeZone,
           std::chrono::milliseconds patience = std::chrono::milliseconds(1500));

    // A connection for one request; back to the pool when the lease ends.
    class Lease {
      public:
        Lease(PgPool& pool, std::unique_ptr<PgSession> session)
            : pool_(&pool), session_(std::move(session)) {}
        ~Lease() { pool_->GiveBack(std::move(session_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PgSession& operator*() { return *session_; }
        PgSession* operator->() { return session_.get(); }

      private:
        PgPool* pool_;
        std::unique_ptr<PgSession> session_;
    };

    // Check (*lease).connected() before use.
    std::unique_ptr<Lease> Acquire();
    // Drops the idle connections: one was found broken, so the database
    // went away and the others are stale too.
    void DropIdle();

  private:
    void GiveBack(std::unique_ptr<PgSession> session);
    std::unique_ptr<PgSession> Connect() const;

    std::string connection_;
    std::string timeZone_;
    std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<PgSession>> idle_;
};
