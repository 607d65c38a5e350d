/*
 * Keeps the results page's accounts, failed sign-ins, sessions and access log in four database
 * tables. A sign-in first counts the name's recent failures, then checks the password, and ends by
 * noting a failure or opening a session. The caller receives a random token while the database
 * holds only its SHA-256 hash, so later calls hash the token again to find the session. Changes
 * that belong together go in one SQL statement, so they take effect together or not at all.
 */
#include "qervo/page_accounts/page_accounts.h"

#include "qervo/page_accounts/password_hash.h"
#include "qervo/page_accounts/random_bytes.h"

namespace {

// 32 random bytes become 64 hex digits, the length IsToken demands.
constexpr std::size_t kTokenBytes = 32;

// Hashed when the name is unknown, so a wrong name takes as long as a wrong password.
const std::string& StandInHash() {
    static const std::string hash = HashPassword("no account has this password");
    return hash;
}

// The minutes as an interval parameter.
PgParam Minutes(std::chrono::minutes minutes) {
    // Ten minutes becomes the text "10 minutes", which the SQL casts with ::interval.
    return PgParam::Text(std::to_string(minutes.count()) + " minutes");
}

// Accepts lowercase hex only; a token of another shape is turned away without a query.
bool IsToken(const std::string& token) {
    return token.size() == kTokenBytes * 2 &&
           token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

AccountOutcome AddPageAccount(PgSession& admin, const std::string& name,
                              const std::string& password, int iterations) {
    if (name.empty() || name.size() > 64) {
        return {false, "an account name has 1 to 64 characters"};
    }
    if (password.size() < 8) {
        return {false, "a password has at least 8 characters"};
    }
    // Zero or a negative count selects the default number of iterations. An empty hash means that
    // no salt was available.
    const std::string hash =
        HashPassword(password, iterations > 0 ? iterations : kPasswordIterations);
    if (hash.empty()) {
        return {false, "no random salt could be had from the kernel"};
    }
    // The upsert returns the name for a new and for an existing account alike, and the delete uses
    // it to end that account's sessions. The new password and the end of the old sessions
    // therefore commit together.
    const PgResult stored = admin.Run(
        "WITH changed AS ("
        " INSERT INTO qervo.page_account (name, password_hash) VALUES ($1, $2)"
        " ON CONFLICT (name) DO UPDATE SET password_hash = EXCLUDED.password_hash RETURNING name)"
        " DELETE FROM qervo.page_session WHERE account IN (SELECT name FROM changed)",
        {PgParam::Text(name), PgParam::Text(hash)});
    if (!stored.ok) {
        return {false, "account " + name + ": " + stored.error};
    }
    return {true, {}};
}

SignInOutcome SignIn(PgSession& session, const std::string& name, const std::string& password,
                     std::chrono::minutes lifetime) {
    SignInOutcome outcome;
    // Counted before the password is looked at, so even the right password is refused while
    // throttled. A throttled try adds no failure and does not prolong the wait. With failures at
    // 12:00, 12:01, 12:02, 12:03 and 12:04, a try at 12:05 counts five and is throttled; at 12:10
    // the first has dropped out, four remain and the password is checked.
    const PgResult failures = session.Run(
        "SELECT count(*) FROM qervo.page_login_failure"
        " WHERE name = $1 AND failed_at > now() - $2::interval",
        {PgParam::Text(name), Minutes(kThrottleWindow)});
    if (!failures.ok) {
        // The outcome starts as Failed, so only the error needs filling in here.
        outcome.error = failures.error;
        return outcome;
    }
    if (std::stoll(failures.Text(0, 0)) >= kThrottleFailures) {
        outcome.kind = SignInOutcome::Kind::Throttled;
        return outcome;
    }
    const PgResult account = session.Run(
        "SELECT password_hash FROM qervo.page_account WHERE name = $1", {PgParam::Text(name)});
    if (!account.ok) {
        outcome.error = account.error;
        return outcome;
    }
    const bool known = !account.rows.empty();
    const bool matches = PasswordMatches(password, known ? account.Text(0, 0) : StandInHash());
    if (!known || !matches) {
        // Old failures of every name go with each new one: the table stays small.
        session.Run(
            "WITH gone AS (DELETE FROM qervo.page_login_failure"
            " WHERE failed_at < now() - interval '1 day')"
            " INSERT INTO qervo.page_login_failure (name) VALUES ($1)",
            {PgParam::Text(name)});
        outcome.kind = SignInOutcome::Kind::Refused;
        return outcome;
    }
    // The length check below catches random bytes that came back short or empty, before any
    // session is opened.
    const std::string token = HexOf(RandomBytes(kTokenBytes));
    if (token.size() != kTokenBytes * 2) {
        outcome.error = "no random token could be had from the kernel";
        return outcome;
    }
    // One statement clears this name's failures, removes expired sessions of every account and
    // opens the new one. Other live sessions of the account stay. The expiry is fixed here;
    // SessionAccount does not extend it.
    const PgResult opened = session.Run(
        "WITH cleared AS (DELETE FROM qervo.page_login_failure WHERE name = $1),"
        " ended AS (DELETE FROM qervo.page_session WHERE expires_at < now())"
        " INSERT INTO qervo.page_session (token_hash, account, expires_at)"
        " VALUES (sha256(convert_to($2, 'UTF8')), $1, now() + $3::interval)",
        {PgParam::Text(name), PgParam::Text(token), Minutes(lifetime)});
    if (!opened.ok) {
        outcome.error = opened.error;
        return outcome;
    }
    outcome.kind = SignInOutcome::Kind::SignedIn;
    outcome.token = token;
    return outcome;
}

std::optional<std::string> SessionAccount(PgSession& session, const std::string& token) {
    if (!IsToken(token)) {
        return std::nullopt;
    }
    const PgResult found = session.Run(
        "SELECT account FROM qervo.page_session"
        " WHERE token_hash = sha256(convert_to($1, 'UTF8')) AND expires_at > now()",
        {PgParam::Text(token)});
    // A failed query counts as no session, so a database error denies access.
    if (!found.ok || found.rows.empty()) {
        return std::nullopt;
    }
    return found.Text(0, 0);
}

void SignOut(PgSession& session, const std::string& token) {
    if (IsToken(token)) {
        session.Run(
            "DELETE FROM qervo.page_session WHERE token_hash = sha256(convert_to($1, 'UTF8'))",
            {PgParam::Text(token)});
    }
}

// False means the view was not logged, which includes a filter text that is not valid JSON, since
// the jsonb cast then fails.
bool LogAccess(PgSession& session, const std::string& account, const std::string& what,
               const std::string& filterJson) {
    return session
        .Run("INSERT INTO qervo.page_access (account, what, filter) VALUES ($1, $2, $3::jsonb)",
             {PgParam::Text(account), PgParam::Text(what), PgParam::Text(filterJson)})
        .ok;
}
