#include "site/results_page/pg_pool.h"

#include <thread>

PgPool::PgPool(std::string connection, std::string timeZone, std::chrono::milliseconds patience)
    : connection_(std::move(connection)), timeZone_(std::move(timeZone)), patience_(patience) {}

std::unique_ptr<PgSession> PgPool::Connect() const {
    const auto until = std::chrono::steady_clock::now() + patience_;
    auto session = std::make_unique<PgSession>(connection_);
    while (!session->connected() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session = std::make_unique<PgSession>(connection_);
    }
    const std::string zone = timeZone_;
    const auto prepare = [zone](PgSession& fresh) {
        if (!zone.empty()) {
            fresh.Run("SELECT set_config('TimeZone', $1, false)", {PgParam::Text(zone)});
        }
    };
    if (session->connected()) {
        prepare(*session);
    }
    // The service's statements are reads, sign-ins and log rows: run twice
    // after a lost connection, a log row may be there twice, never missing.
    session->ReconnectOnLoss(patience_, prepare);
    return session;
}

std::unique_ptr<PgPool::Lease> PgPool::Acquire() {
    std::unique_ptr<PgSession> session;
    // An idle connection whose server went away (a failover, a restart) is
    // dropped here rather than failing the request that would get it.
    while (!session) {
        {
            const std::lock_guard lock(mutex_);
            if (idle_.empty()) {
                break;
            }
            session = std::move(idle_.back());
            idle_.pop_back();
        }
        if (!session->StillOpen()) {
            session.reset();
        }
    }
    if (!session) {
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
        stale.swap(idle_);
    }
}
