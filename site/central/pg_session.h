#pragma once
// One libpq connection and the results of its statements, owned and freed in
// scope. No window and no Qt: each call says what happened and why.
#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A statement's answer: rows of texts (NULL as std::nullopt), or the error.
struct PgResult {
    bool ok = false;
    std::string error;     // the server's or libpq's message, one line
    std::string sqlState;  // the server's SQLSTATE of the error ("" when none came)
    std::string detail;    // the server's DETAIL of the error ("" when none came)
    std::vector<std::vector<std::optional<std::string>>> rows;
    // Row `row`, column `column` as text; "" for NULL or out of range.
    std::string Text(std::size_t row, std::size_t column) const;
};

// A parameter: text, or binary bytes (a photo), or NULL.
struct PgParam {
    std::optional<std::string> value;
    bool binary = false;
    static PgParam Text(std::string text) { return {std::move(text), false}; }
    static PgParam Bytes(std::string bytes) { return {std::move(bytes), true}; }
    static PgParam Null() { return {std::nullopt, false}; }
};

class PgSession {
  public:
    // Connects with a libpq connection string; check connected() and error().
    explicit PgSession(const std::string& connection);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    bool connected() const;
    // Whether an idle connection is still open: reads what the server sent
    // meanwhile without waiting, so a server that went away (its end of the
    // socket closed) is noticed before a statement fails on it.
    bool StillOpen();
    // Why the connection failed or broke, one line.
    std::string error() const;
    // The server's host (a socket folder for a Unix socket), for messages.
    std::string host() const;

    // Runs `sql` (one or more statements, no parameters).
    PgResult Run(const std::string& sql);
    // Runs one statement with $1.. parameters.
    PgResult Run(const std::string& sql, const std::vector<PgParam>& params);
    // Runs one statement with $1.. parameters as a prepared statement of this
    // connection, made at its first run: its parsing (and, with a generic
    // plan, its planning) is done once per connection, not at every run. For
    // the few statements a service runs again and again; `sql` is one of a
    // bounded set of fixed texts (past kLargestPreparedSet, it runs unprepared).
    PgResult RunPrepared(const std::string& sql, const std::vector<PgParam>& params);

    // From now on, a statement that fails because the connection was lost
    // (its server went away: a crash, a failover) connects again with the
    // same string, trying for up to `patience`, runs `prepare` on the new
    // connection, and runs once more (never a statement inside a transaction
    // block). Only for statements that may run twice: reads, and rows a
    // second copy of which does no harm.
    void ReconnectOnLoss(std::chrono::milliseconds patience,
                         std::function<void(PgSession&)> prepare);

  private:
    PgResult RunOnce(const std::string& sql);
    PgResult RunOnce(const std::string& sql, const std::vector<PgParam>& params);
    PgResult RunPreparedOnce(const std::string& sql, const std::vector<PgParam>& params);
    // Whether the connection was lost and is back (see ReconnectOnLoss).
    bool LostAndBack();
    bool OutsideTransaction() const;

    PGconn* conn_ = nullptr;
    std::chrono::milliseconds patience_{0};
    std::function<void(PgSession&)> prepare_;
    bool reconnecting_ = false;
    // The statements prepared on this connection: their text and name.
    std::unordered_map<std::string, std::string> prepared_;
};

inline constexpr std::size_t kLargestPreparedSet = 512;

// The first line of a libpq message, without its trailing newline.
std::string PgFirstLine(const char* message);
