#pragma once
// One libpq connection and the results of its statements, owned and freed in
// scope. No window and no Qt: each call says what happened and why.
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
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
    // Why the connection failed or broke, one line.
    std::string error() const;
    // The server's host (a socket folder for a Unix socket), for messages.
    std::string host() const;

    // Runs `sql` (one or more statements, no parameters).
    PgResult Run(const std::string& sql);
    // Runs one statement with $1.. parameters.
    PgResult Run(const std::string& sql, const std::vector<PgParam>& params);

  private:
    PGconn* conn_ = nullptr;
};

// The first line of a libpq message, without its trailing newline.
std::string PgFirstLine(const char* message);
