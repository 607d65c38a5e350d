/*
 * Keeps database sessions open for reuse between requests. Acquire takes the session returned
 * last, or connects anew when none is idle or that one is dead, and GiveBack keeps only connected
 * ones. A lease may still hold a failed connection, so callers ask connected() first.
 */
#include "qervo/results_page/pg_pool.h"

PgPool::PgPool(std::string connection, std::string timeZone)
    : connection_(std::move(connection)), timeZone_(std::move(timeZone)) {}

std::unique_ptr<PgSession> PgPool::Connect() const {
    auto session = std::make_unique<PgSession>(connection_);
    if (session->connected() && !timeZone_.empty()) {
        // The false makes the zone last for the whole session, so reused sessions keep it.
        session->Run("SELECT set_config('TimeZone', $1, false)", {PgParam::Text(timeZone_)});
    }
    return session;
}

std::unique_ptr<PgPool::Lease> PgPool::Acquire() {
    std::unique_ptr<PgSession> session;
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            session = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    // Connecting happens outside the lock, so a slow connect does not hold up other threads.
    if (!session || !session->connected()) {
        session = Connect();
    }
    return std::make_unique<Lease>(*this, std::move(session));
}

void PgPool::GiveBack(std::unique_ptr<PgSession> session) {
    if (!session || !session->connected()) {
        return;
    }
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(session));
}

void PgPool::DropIdle() {
    std::vector<std::unique_ptr<PgSession>> stale;
    {
        const std::lock_guard lock(mutex_);
        // The swapped-out sessions are closed after the lock is released.
        stale.swap(idle_);
    }
}
