/*
 * Wraps one libpq connection and turns its answers into PgResult values. The public Run methods
 * and RunPrepared go the same way: note whether a transaction is open, try once, and if the
 * connection was lost, let LostAndBack restore it and try once more. The Once methods talk to
 * libpq and leave the final result to Collect, which copies and frees it. prepared_ maps statement
 * texts to names on the server and holds only for the current connection.
 */
#include "site/central/pg_session.h"

#include <poll.h>

#include <thread>

std::string PgFirstLine(const char* message) {
    std::string text = message != nullptr ? message : "";
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

// A null cell, a place outside the result and an empty string all come back as "". Where the
// difference matters, `rows` has to be read directly.
std::string PgResult::Text(std::size_t row, std::size_t column) const {
    if (row >= rows.size() || column >= rows[row].size() || !rows[row][column]) {
        return {};
    }
    return *rows[row][column];
}

namespace {

// The server's notices ("already exists, skipping") are no news to the caller.
void DropNotice(void*, const char*) {}

}  // namespace

PgSession::PgSession(const std::string& connection) : conn_(PQconnectdb(connection.c_str())) {
    // PQconnectdb returns null only when memory runs out. A refused connection still yields an
    // object, which holds the error text and has to be freed like an open one.
    if (conn_ != nullptr) {
        PQsetNoticeProcessor(conn_, DropNotice, nullptr);
    }
}

PgSession::~PgSession() {
    PQfinish(conn_);
}

bool PgSession::connected() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

bool PgSession::StillOpen() {
    if (!connected()) {
        return false;
    }
    // A server that ends a session sends its reason first and closes after:
    // a second look finds the close that followed the message.
    for (int look = 0; look < 2; ++look) {
        // The zero timeout makes poll ask without waiting. PQstatus does not notice a close by
        // itself: something has to read the socket first, which PQconsumeInput does.
        pollfd ready{PQsocket(conn_), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) {
            break;
        }
        if (PQconsumeInput(conn_) == 0) {
            return false;
        }
    }
    return connected();
}

std::string PgSession::error() const {
    if (conn_ == nullptr) {
        return "out of memory";
    }
    return PgFirstLine(PQerrorMessage(conn_));
}

std::string PgSession::host() const {
    const char* host = conn_ != nullptr ? PQhost(conn_) : nullptr;
    return host != nullptr ? host : "";
}

namespace {

// Takes over `raw` and frees it, so the caller must not use it afterwards. Null means libpq has no
// result to give, and the reason is then read from the connection.
PgResult Collect(PGresult* raw, PGconn* conn) {
    PgResult result;
    if (raw == nullptr) {
        result.error = PgFirstLine(PQerrorMessage(conn));
        return result;
    }
    const ExecStatusType status = PQresultStatus(raw);
    result.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!result.ok) {
        const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
        result.sqlState = state != nullptr ? state : "";
        const char* detail = PQresultErrorField(raw, PG_DIAG_MESSAGE_DETAIL);
        result.detail = detail != nullptr ? detail : "";
        const char* message = PQresultErrorMessage(raw);
        result.error =
            PgFirstLine(message != nullptr && *message != '\0' ? message : PQerrorMessage(conn));
        // "ERROR:  text": the severity says nothing the caller does not know.
        const std::size_t colon = result.error.find(":  ");
        // In "ERROR:  text" the mark is at 5, so 8 characters go and "text" remains. The limit of
        // 10 leaves a message alone when its first such mark comes later, as part of the text.
        if (colon != std::string::npos && colon < 10) {
            result.error.erase(0, colon + 3);
        }
    }
    const int rowCount = PQntuples(raw);
    const int columnCount = PQnfields(raw);
    result.rows.reserve(static_cast<std::size_t>(rowCount));
    for (int row = 0; row < rowCount; ++row) {
        std::vector<std::optional<std::string>>& cells = result.rows.emplace_back();
        for (int column = 0; column < columnCount; ++column) {
            // A null becomes an empty optional, which keeps it apart from an empty string.
            if (PQgetisnull(raw, row, column)) {
                cells.emplace_back();
            } else {
                cells.emplace_back(
                    std::string(PQgetvalue(raw, row, column),
                                static_cast<std::size_t>(PQgetlength(raw, row, column))));
            }
        }
    }
    PQclear(raw);
    return result;
}

}  // namespace

PgResult PgSession::Run(const std::string& sql) {
    // Has to be read before the statement runs: once the connection is lost, libpq no longer tells
    // whether a transaction was open.
    const bool alone = OutsideTransaction();
    PgResult result = RunOnce(sql);
    if (!result.ok && alone && LostAndBack()) {
        result = RunOnce(sql);
    }
    return result;
}

PgResult PgSession::Run(const std::string& sql, const std::vector<PgParam>& params) {
    const bool alone = OutsideTransaction();
    PgResult result = RunOnce(sql, params);
    if (!result.ok && alone && LostAndBack()) {
        result = RunOnce(sql, params);
    }
    return result;
}

PgResult PgSession::RunPrepared(const std::string& sql, const std::vector<PgParam>& params) {
    const bool alone = OutsideTransaction();
    PgResult result = RunPreparedOnce(sql, params);
    if (!result.ok && alone && LostAndBack()) {
        // LostAndBack has emptied prepared_, so this try prepares the statement anew on the new
        // connection.
        result = RunPreparedOnce(sql, params);
    }
    return result;
}

// A patience of zero or less turns the second try off. `prepare` runs after each successful
// reconnect, for session state that a new connection does not have.
void PgSession::ReconnectOnLoss(std::chrono::milliseconds patience,
                                std::function<void(PgSession&)> prepare) {
    patience_ = patience;
    prepare_ = std::move(prepare);
}

bool PgSession::OutsideTransaction() const {
    // A statement inside a transaction block is never run again alone: the
    // block's earlier statements went with the lost connection.
    return conn_ != nullptr && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

bool PgSession::LostAndBack() {
    // An ordinary SQL error leaves the connection good and so is not tried again. reconnecting_
    // keeps a loss inside prepare_ from starting another reconnect within this one.
    if (patience_.count() <= 0 || reconnecting_ || conn_ == nullptr ||
        PQstatus(conn_) != CONNECTION_BAD) {
        return false;
    }
    // PQreset goes through the string's servers again, so a standby promoted
    // meanwhile is found as a primary is.
    const auto until = std::chrono::steady_clock::now() + patience_;
    // A new connection holds none of the old one's prepared statements.
    prepared_.clear();
    PQreset(conn_);
    // The first reset came at once; further ones follow pauses of 100 ms. The deadline is looked
    // at only between resets, so a slow PQreset can run past it.
    while (PQstatus(conn_) != CONNECTION_OK && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PQreset(conn_);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        return false;
    }
    if (prepare_) {
        reconnecting_ = true;
        prepare_(*this);
        reconnecting_ = false;
    }
    return true;
}

PgResult PgSession::RunOnce(const std::string& sql) {
    // A multi-statement text answers with its last statement's result.
    PGresult* last = nullptr;
    if (PQsendQuery(conn_, sql.c_str()) == 0) {
        return Collect(nullptr, conn_);
    }
    PgResult failed;
    // PQgetResult has to be called until it returns null, or the connection refuses the next
    // command. The loop therefore goes on after a failure, keeping the first error.
    while (PGresult* next = PQgetResult(conn_)) {
        const ExecStatusType status = PQresultStatus(next);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failed.error.size()) {
            failed = Collect(next, conn_);
            continue;
        }
        // On the first pass `last` is null, which PQclear accepts.
        PQclear(last);
        last = next;
    }
    if (!failed.error.empty()) {
        PQclear(last);
        return failed;
    }
    if (last == nullptr) {
        return Collect(nullptr, conn_);
    }
    return Collect(last, conn_);
}

namespace {

// libpq's view of a parameter set.
struct RawParams {
    // The pointers lead into the caller's PgParam values, which must outlive the libpq call. A
    // null pointer sends SQL NULL.
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    explicit RawParams(const std::vector<PgParam>& params) {
        for (const PgParam& param : params) {
            values.push_back(param.value ? param.value->data() : nullptr);
            lengths.push_back(param.value ? static_cast<int>(param.value->size()) : 0);
            formats.push_back(param.binary ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(values.size()); }
};

}  // namespace

PgResult PgSession::RunOnce(const std::string& sql, const std::vector<PgParam>& params) {
    const RawParams raw(params);
    // No parameter types are passed, so the server infers them; hence casts such as $1::bigint in
    // callers' SQL. The closing 0 asks for results as text.
    return Collect(PQexecParams(conn_, sql.c_str(), raw.count(), nullptr, raw.values.data(),
                                raw.lengths.data(), raw.formats.data(), 0),
                   conn_);
}

PgResult PgSession::RunPreparedOnce(const std::string& sql, const std::vector<PgParam>& params) {
    auto known = prepared_.find(sql);
    if (known == prepared_.end()) {
        // When the set is full, new texts run unprepared while known ones keep their names.
        // Entries leave only all together, on a reconnect, so numbering by size gives no name
        // twice on one connection.
        if (prepared_.size() >= kLargestPreparedSet) {
            return RunOnce(sql, params);
        }
        const std::string name = "qervo_statement_" + std::to_string(prepared_.size() + 1);
        PgResult made = Collect(
            PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(params.size()), nullptr),
            conn_);
        // A failed prepare is not remembered, so the next call with this text tries again under
        // the same unused name.
        if (!made.ok) {
            return made;
        }
        known = prepared_.emplace(sql, name).first;
    }
    const RawParams raw(params);
    return Collect(PQexecPrepared(conn_, known->second.c_str(), raw.count(), raw.values.data(),
                                  raw.lengths.data(), raw.formats.data(), 0),
                   conn_);
}
