/*
 * Moves tests and case entries from the pending tables into an outbox, sends the outbox rows that
 * are due and retries those that fail. Serve drives this in one loop: each pass queues tests,
 * queues case entries, delivers, then sleeps in poll until a notification, the next retry or a
 * stop. The listener_ connection holds the one-notifier lock and receives notifications, while
 * session_ runs the queue and outbox queries. Progress is kept in the tables, so work resumes from
 * them after a lost connection or a restart.
 */
#include "site/notify/notify_service.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "site/notify/deliveries.h"
#include "site/notify/notify_event.h"

namespace {

// Rows taken per query. The loops below take a batch shorter than this as the sign that nothing is
// left.
constexpr int kBatch = 50;
// A lost connection is tried again after this long; the tests it missed wait
// in qervo.notify_pending meanwhile.
constexpr int kReconnectMs = 2000;

// Looks without waiting and without reading from the descriptor, so the request is still there for
// the poll in Serve.
bool StopAsked(int stopFd) {
    pollfd watch{stopFd, POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0;
}

void Log(const std::string& line) {
    std::fprintf(stderr, "qervo-notify: %s\n", line.c_str());
}

}  // namespace

NotifyService::NotifyService(NotifySettings settings) : settings_(std::move(settings)) {}

// Ending the listening session also gives up its advisory lock, so another notifier can take over.
NotifyService::~NotifyService() {
    if (listener_) {
        PQfinish(listener_);
    }
}

bool NotifyService::Connect() {
    // The old session goes first because it may still hold the advisory lock, which would then be
    // refused to the new one.
    if (listener_) {
        PQfinish(listener_);
    }
    session_.reset();
    listener_ = PQconnectdb(settings_.connection.c_str());
    // libpq hands back an object even for a failed connection. It stays in listener_ to give the
    // error text, and the next Connect or the destructor frees it.
    if (PQstatus(listener_) != CONNECTION_OK) {
        error_ = PgFirstLine(PQerrorMessage(listener_));
        return false;
    }
    // One notifier per database: two would send every message twice. The
    // lock is the listening session's, so it goes with a killed notifier.
    PGresult* locked = PQexec(listener_, "SELECT pg_try_advisory_lock(hashtext('qervo.notify'))");
    // The try form of the lock answers at once with t or f, so a second notifier gets an error and
    // does not hang here.
    const bool mine = PQresultStatus(locked) == PGRES_TUPLES_OK && PQntuples(locked) == 1 &&
                      PQgetvalue(locked, 0, 0)[0] == 't';
    PQclear(locked);
    if (!mine) {
        error_ = "another notifier serves this database";
        return false;
    }
    // Listening starts before Serve first reads the pending tables, so a test stored during that
    // read still wakes the poll afterwards.
    PGresult* listening = PQexec(listener_, "LISTEN qervo_notify");
    const bool ok = PQresultStatus(listening) == PGRES_COMMAND_OK;
    PQclear(listening);
    if (!ok) {
        error_ = PgFirstLine(PQerrorMessage(listener_));
        return false;
    }
    // A second connection for the queries leaves the listening socket quiet, so that it turns
    // readable for notifications or a lost connection.
    session_ = std::make_unique<PgSession>(settings_.connection);
    if (!session_->connected()) {
        error_ = session_->error();
        return false;
    }
    return true;
}

// A non-empty arrival marks a test: station and subject are then stored as null, and DeliverDue
// builds the subject from the test. For a case entry arrival is null and both texts are stored.
bool NotifyService::WriteOutbox(const std::string& arrival, const std::string& station,
                                const std::string& subject, const std::string& channel,
                                const std::string& destination, const std::string& body,
                                const std::string& key) {
    // One statement writes the outbox row and its 'queued' log line, so neither exists without the
    // other. It runs inside the transaction the caller opened.
    const PgResult written = session_->Run(
        "WITH o AS (INSERT INTO qervo.notify_outbox"
        " (idempotency_key, arrival, channel, destination, body, station, subject)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7)"
        " RETURNING id, idempotency_key, channel, destination, body)"
        " INSERT INTO qervo.notify_log"
        " (outbox_id, idempotency_key, channel, destination, what, attempt, detail)"
        " SELECT id, idempotency_key, channel, destination, 'queued', 0, body FROM o",
        {PgParam::Text(key), arrival.empty() ? PgParam::Null() : PgParam::Text(arrival),
         PgParam::Text(channel), PgParam::Text(destination), PgParam::Text(body),
         arrival.empty() ? PgParam::Text(station) : PgParam::Null(),
         arrival.empty() ? PgParam::Text(subject) : PgParam::Null()});
    if (!written.ok) {
        Log("cannot write the outbox: " + written.error);
    }
    return written.ok;
}

// Each batch is one transaction: the outbox rows appear and the pending rows vanish together, so a
// failure in between neither loses a test nor queues it twice. With 120 pending tests the batches
// are 50, 50 and 20.
bool NotifyService::QueuePending() {
    for (;;) {
        if (!session_->Run("BEGIN").ok) {
            return false;
        }
        const PgResult pending = session_->Run(
            "SELECT p.arrival, t.station, extract(epoch FROM t.test_time)::bigint, t.subject_id,"
            " t.subject_name, t.mode, t.verdict, t.unit_code, t.low_threshold,"
            " t.high_threshold, t.value"
            " FROM (SELECT arrival FROM qervo.notify_pending ORDER BY arrival LIMIT " +
            std::to_string(kBatch) +
            " FOR UPDATE SKIP LOCKED) p LEFT JOIN qervo.test t ON t.arrival = p.arrival"
            " ORDER BY p.arrival");
        bool ok = pending.ok;
        for (std::size_t row = 0; ok && row < pending.rows.size(); ++row) {
            // The left join keeps pending rows whose test no longer exists, with a null station,
            // so that the delete below clears them too.
            if (!pending.rows[row][1]) {
                continue;  // the test is gone (retention) before it was seen
            }
            StoredTest test;
            test.arrival = std::atoll(pending.Text(row, 0).c_str());
            test.station = pending.Text(row, 1);
            test.testTime = std::atoll(pending.Text(row, 2).c_str());
            test.subjectId = pending.Text(row, 3);
            test.subjectName = pending.Text(row, 4);
            test.mode = std::atoi(pending.Text(row, 5).c_str());
            test.verdict = std::atoi(pending.Text(row, 6).c_str());
            test.unitCode = std::atoi(pending.Text(row, 7).c_str());
            test.lowThreshold = std::strtof(pending.Text(row, 8).c_str(), nullptr);
            test.highThreshold = std::strtof(pending.Text(row, 9).c_str(), nullptr);
            test.value = std::strtof(pending.Text(row, 10).c_str(), nullptr);
            // A test under the level is skipped here but still deleted from the pending table with
            // its batch.
            if (!AtLevel(test, settings_.level)) {
                continue;
            }
            ok = QueueEverywhere(
                std::to_string(test.arrival), test.station, {},
                [&](const std::string& key) { return EventJson(test, key, settings_); });
        }
        // Covers the whole batch, skipped tests included, as an array literal such as {7,9,12}. An
        // empty batch has nothing to delete.
        if (ok && !pending.rows.empty()) {
            std::string arrivals = "{";
            for (std::size_t row = 0; row < pending.rows.size(); ++row) {
                arrivals += (row ? "," : "") + pending.Text(row, 0);
            }
            ok = session_
                     ->Run("DELETE FROM qervo.notify_pending WHERE arrival = ANY($1::bigint[])",
                           {PgParam::Text(arrivals + "}")})
                     .ok;
        }
        // The rollback leaves the batch pending. Returning false makes Serve reconnect before it
        // tries again.
        if (!ok) {
            session_->Run("ROLLBACK");
            Log("cannot queue the pending tests: " + pending.error);
            return false;
        }
        if (!session_->Run("COMMIT").ok) {
            return false;
        }
        // A full batch may have more behind it; exactly 50 pending rows cost one further, empty
        // round.
        if (pending.rows.size() < static_cast<std::size_t>(kBatch)) {
            return true;
        }
    }
}

// Writes one outbox row per destination, so each is retried on its own: a program, two webhooks
// and one address make four rows. The body is built anew for each because it contains that row's
// key. With no destination set it returns true and the event simply leaves the pending table.
bool NotifyService::QueueEverywhere(
    const std::string& arrival, const std::string& station, const std::string& subject,
    const std::function<std::string(const std::string& key)>& body) {
    bool ok = true;
    auto queue = [&](const std::string& channel, const std::string& destination) {
        const std::string key = NewIdempotencyKey();
        // Once one write or key fails, the remaining destinations are not written; the caller
        // rolls back those already done.
        ok = ok && !key.empty() &&
             WriteOutbox(arrival, station, subject, channel, destination, body(key), key);
    };
    // The site program first: it acts on a door or a turnstile.
    if (!settings_.program.empty()) {
        queue("program", settings_.program);
    }
    for (const std::string& url : settings_.webhooks) {
        queue("webhook", url);
    }
    for (const std::string& address : settings_.mailTo) {
        queue("mail", address);
    }
    return ok;
}

// Works like QueuePending, with a transaction per batch, but an entry is identified by station and
// entry number together, and no level is applied.
bool NotifyService::QueueCaseEvents() {
    for (;;) {
        if (!session_->Run("BEGIN").ok) {
            return false;
        }
        const PgResult pending = session_->Run(
            "SELECT p.station, p.entry_number, e.kind, e.case_number,"
            " extract(epoch FROM e.event_time)::bigint, e.outcome, e.subject_id, e.reading,"
            " e.device"
            " FROM (SELECT station, entry_number, queued_at FROM qervo.notify_case_pending"
            " ORDER BY queued_at, station, entry_number LIMIT " +
            std::to_string(kBatch) +
            " FOR UPDATE SKIP LOCKED) p JOIN qervo.case_entry e"
            " ON e.station = p.station AND e.entry_number = p.entry_number"
            " ORDER BY p.queued_at, p.station, p.entry_number");
        bool ok = pending.ok;
        // Two parallel arrays: element n of each names one entry. The delete unnests them side by
        // side, so {"gate1","gate2"} with {4,9} removes gate1's 4 and gate2's 9 and no other
        // pairing.
        std::string stations = "{";
        std::string numbers = "{";
        for (std::size_t row = 0; ok && row < pending.rows.size(); ++row) {
            CaseEvent event;
            event.station = pending.Text(row, 0);
            event.kind = std::atoi(pending.Text(row, 2).c_str());
            event.caseNumber = std::atoll(pending.Text(row, 3).c_str());
            event.eventTime = std::atoll(pending.Text(row, 4).c_str());
            event.outcome = std::atoi(pending.Text(row, 5).c_str());
            event.subjectId = pending.Text(row, 6);
            event.reading = pending.Text(row, 7);
            event.device = pending.Text(row, 8);
            ok = QueueEverywhere(
                {}, event.station, CaseEventSubject(event),
                [&](const std::string& key) { return CaseEventJson(event, key, settings_); });
            // The station's name as an array element: quoted, its quotes escaped.
            std::string quoted = "\"";
            for (const char c : event.station) {
                quoted += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
            }
            // The quotes also keep a comma or brace in a name from splitting the array, which
            // would shift the names against their numbers.
            stations += (row ? "," : "") + quoted + "\"";
            numbers += (row ? "," : "") + pending.Text(row, 1);
        }
        if (ok && !pending.rows.empty()) {
            ok = session_
                     ->Run(
                         "DELETE FROM qervo.notify_case_pending p USING unnest($1::text[],"
                         " $2::integer[]) AS d(station, entry_number)"
                         " WHERE p.station = d.station AND p.entry_number = d.entry_number",
                         {PgParam::Text(stations + "}"), PgParam::Text(numbers + "}")})
                     .ok;
        }
        if (!ok) {
            session_->Run("ROLLBACK");
            Log("cannot queue the programme's events: " + pending.error);
            return false;
        }
        if (!session_->Run("COMMIT").ok) {
            return false;
        }
        if (pending.rows.size() < static_cast<std::size_t>(kBatch)) {
            return true;
        }
    }
}

// Sends due rows one at a time in id order. Returns the seconds until the next attempt, -1 when
// nothing is undelivered, -2 when the database failed, and 0 when a stop cut it short.
double NotifyService::DeliverDue(int stopFd) {
    for (;;) {
        const PgResult due = session_->Run(
            "SELECT id, idempotency_key, channel, destination, body, attempts,"
            " coalesce(o.subject, 'Positive test at ' || coalesce((SELECT t.station"
            " FROM qervo.test t WHERE t.arrival = o.arrival LIMIT 1), ''))"
            " FROM qervo.notify_outbox o WHERE delivered_at IS NULL AND next_attempt_at <= now()"
            " ORDER BY id LIMIT " +
            std::to_string(kBatch));
        if (!due.ok) {
            Log("cannot read the outbox: " + due.error);
            return -2;
        }
        for (std::size_t row = 0; row < due.rows.size(); ++row) {
            // Checked before each send, so a stop waits for at most the delivery in progress. The
            // rows not reached stay due in the outbox.
            if (StopAsked(stopFd)) {
                return 0;
            }
            const std::string key = due.Text(row, 1);
            const std::string channel = due.Text(row, 2);
            const std::string destination = due.Text(row, 3);
            const std::string body = due.Text(row, 4);
            const int attempts = std::atoi(due.Text(row, 5).c_str());
            DeliveryOutcome sent;
            if (channel == "webhook") {
                sent = PostWebhook(destination, body, key, settings_.webhookSecret,
                                   settings_.timeoutSeconds);
            } else if (channel == "mail") {
                const std::string subject = due.Text(row, 6);
                sent = SendMail(settings_.sendmail,
                                MailMessage(settings_.mailFrom, destination, subject, key, body),
                                settings_.timeoutSeconds);
            } else {
                sent = RunProgram(destination, body, settings_.programSeconds);
            }
            // attempts counts the tries before this one. With a first delay of 10 s and a maximum
            // of 300 s the waits are 10, 20, 40, 80, 160 and then 300. The capped exponent keeps
            // the power finite however often a row has failed.
            const double delay = std::min<double>(
                settings_.retryMaxSeconds,
                settings_.retryFirstSeconds * std::pow(2.0, std::min(attempts, 30)));
            // Noted only after the send: if the process dies in between, the row is sent again
            // with the same key, by which a receiver can spot the repeat. The log takes the raised
            // count, so the first try is attempt 1.
            const PgResult noted = session_->Run(
                "WITH o AS (UPDATE qervo.notify_outbox SET attempts = attempts + 1,"
                " delivered_at = CASE WHEN $2 THEN now() END,"
                " next_attempt_at = now() + make_interval(secs => $3::double precision)"
                " WHERE id = $1 RETURNING id, idempotency_key, channel, destination, attempts)"
                " INSERT INTO qervo.notify_log"
                " (outbox_id, idempotency_key, channel, destination, what, attempt, detail)"
                " SELECT id, idempotency_key, channel, destination,"
                " CASE WHEN $2 THEN 'delivered' ELSE 'failed' END, attempts, $4 FROM o",
                {PgParam::Text(due.Text(row, 0)), PgParam::Text(sent.ok ? "true" : "false"),
                 PgParam::Text(std::to_string(delay)), PgParam::Text(sent.detail)});
            // Going on without the note would leave the row due, and the next query would send it
            // again at once.
            if (!noted.ok) {
                Log("cannot note a delivery: " + noted.error);
                return -2;
            }
            if (!sent.ok) {
                std::string line = channel;
                line += " " + key;
                line += " failed (" + sent.detail;
                line += "), tried again in " + std::to_string(static_cast<long long>(delay));
                line += " s";
                Log(line);
            }
        }
        if (due.rows.size() < static_cast<std::size_t>(kBatch)) {
            break;
        }
    }
    const PgResult next = session_->Run(
        "SELECT greatest(0, extract(epoch FROM min(next_attempt_at) - now()))"
        " FROM qervo.notify_outbox WHERE delivered_at IS NULL");
    if (!next.ok) {
        return -2;
    }
    // min over no rows yields a single null, which means nothing is waiting for a retry.
    return next.rows.empty() || !next.rows[0][0] ? -1
                                                 : std::strtod(next.Text(0, 0).c_str(), nullptr);
}

// Returns false only when the first connection fails; later losses are retried here until a stop,
// which returns true.
bool NotifyService::Serve(int stopFd) {
    if (!Connect()) {
        return false;
    }
    Log("listening");
    bool healthy = true;
    for (;;) {
        double nextDue = -2;
        // The first pass runs before any wait, so work left from before the start is picked up
        // without a notification. If a queuing step fails, nextDue stays -2 and nothing is sent in
        // this pass.
        if (healthy && QueuePending() && QueueCaseEvents()) {
            nextDue = DeliverDue(stopFd);
        }
        healthy = nextDue != -2 && PQstatus(listener_) == CONNECTION_OK && session_ &&
                  session_->connected();
        // With no retry outstanding, -1 lets poll sleep until a notification or a stop.
        int waitMs = -1;
        if (!healthy) {
            waitMs = kReconnectMs;
        } else if (nextDue >= 0) {
            // Rounded up with 1 ms added, so the loop does not wake just before the row is due:
            // 1.2345 s becomes 1236 ms.
            waitMs = static_cast<int>(std::ceil(nextDue * 1000.0)) + 1;
        }
        // poll ignores a negative descriptor, so while the database is away only a stop can
        // shorten the wait.
        pollfd watch[2] = {{stopFd, POLLIN, 0}, {healthy ? PQsocket(listener_) : -1, POLLIN, 0}};
        const int ready = ::poll(watch, 2, waitMs);
        if (ready > 0 && (watch[0].revents & POLLIN)) {
            return true;
        }
        // The reconnect comes after the wait, which spaces out the attempts. On success the loop
        // goes straight back to the pending tables, since notifications sent meanwhile are gone.
        if (!healthy) {
            healthy = Connect();
            if (!healthy) {
                Log("cannot reach the database: " + error_);
            }
            continue;
        }
        if (ready > 0 && watch[1].revents) {
            // The notifications are only a wake-up and their content is dropped; the next pass
            // reads the tables. Reading also clears the socket, which would otherwise end every
            // poll at once, and lets libpq notice a closed connection.
            PQconsumeInput(listener_);
            while (PGnotify* note = PQnotifies(listener_)) {
                PQfreemem(note);
            }
        }
    }
}
