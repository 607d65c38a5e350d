#include "site/page_accounts/page_accounts.h"

#include "site/page_accounts/password_hash.h"
#include "site/page_accounts/random_bytes.h"

namespace {

constexpr std::size_t kTokenBytes = 32;

// Hashed when the name is unknown, so a wrong name takes as long as a wrong password.
const std::string& StandInHash() {
    static const std::string hash = HashPassword("no account has this password");
    return hash;
}

// The minutes as an interval parameter.
PgParam Minutes(std::chrono::minutes minutes) {
    return PgParam::Text(std::to_string(minutes.count()) + " minutes");
}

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
    const std::string hash =
        HashPassword(password, iterations > 0 ? iterations : kPasswordIterations);
    if (hash.empty()) {
        return {false, "no random salt could be had from the kernel"};
    }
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

bool HashingSlots::Enter(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, wait, [this] { return free_ > 0; })) {
        return false;
    }
    --free_;
    return true;
}

void HashingSlots::Leave() {
    {
        const std::lock_guard lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

namespace {

// A sign-in waits this long at most for a hashing slot, then is told to try
// again: waiting longer would hold a request thread others need.
constexpr std::chrono::milliseconds kLongestHashWait{50};

// The attempt as noted: its row's id and the attempts of its name and
// address within the window, itself included.
struct NotedAttempt {
    std::string id;
    long long count = 0;
};

// Notes the attempt as a failure first (taken back when the password is
// right), then counts.
std::optional<NotedAttempt> CountAttempt(PgSession& session, const SignInAttempt& attempt) {
    // Old failures of every name go with each new one: the table stays small.
    const PgResult noted = session.Run(
        "WITH gone AS (DELETE FROM qervo.page_login_failure"
        " WHERE failed_at < now() - interval '1 day')"
        " INSERT INTO qervo.page_login_failure (name, address) VALUES ($1, $2) RETURNING id",
        {PgParam::Text(attempt.name), PgParam::Text(attempt.address)});
    if (!noted.ok) {
        return std::nullopt;
    }
    // A statement of its own: it sees every attempt committed before it, so
    // of parallel attempts the n-th to be noted counts at least n.
    const PgResult counted = session.Run(
        "SELECT count(*) FROM qervo.page_login_failure"
        " WHERE name = $1 AND address = $2 AND failed_at > now() - $3::interval",
        {PgParam::Text(attempt.name), PgParam::Text(attempt.address), Minutes(kThrottleWindow)});
    if (!counted.ok) {
        return std::nullopt;
    }
    return NotedAttempt{noted.Text(0, 0), std::stoll(counted.Text(0, 0))};
}

bool HashMatches(const SignInAttempt& attempt, const std::optional<std::string>& stored,
                 HashingSlots& slots, bool& hashed) {
    hashed = slots.Enter(kLongestHashWait);
    if (!hashed) {
        return false;
    }
    const bool matches = PasswordMatches(attempt.password, stored ? *stored : StandInHash());
    slots.Leave();
    return stored && matches;
}

}  // namespace

SignInOutcome SignIn(PgSession& session, const SignInAttempt& attempt, HashingSlots& slots) {
    SignInOutcome outcome;
    const std::optional<NotedAttempt> noted = CountAttempt(session, attempt);
    if (!noted) {
        outcome.error = session.error();
        return outcome;
    }
    if (noted->count > kThrottleFailures) {
        outcome.kind = SignInOutcome::Kind::Throttled;
        return outcome;
    }
    const PgResult account =
        session.Run("SELECT password_hash FROM qervo.page_account WHERE name = $1",
                    {PgParam::Text(attempt.name)});
    if (!account.ok) {
        outcome.error = account.error;
        return outcome;
    }
    std::optional<std::string> stored;
    if (!account.rows.empty()) {
        stored = account.Text(0, 0);
    }
    bool hashed = false;
    if (!HashMatches(attempt, stored, slots, hashed)) {
        outcome.kind = hashed ? SignInOutcome::Kind::Refused : SignInOutcome::Kind::Busy;
        return outcome;
    }
    const std::string token = HexOf(RandomBytes(kTokenBytes));
    if (token.size() != kTokenBytes * 2) {
        outcome.error = "no random token could be had from the kernel";
        return outcome;
    }
    // The attempt is no failure; the new session and the account's newest
    // others are kept (the main statement sees the sessions as they were
    // before the insert).
    const PgResult opened = session.Run(
        "WITH cleared AS (DELETE FROM qervo.page_login_failure WHERE id = $4::bigint),"
        " ended AS (DELETE FROM qervo.page_session WHERE expires_at < now()),"
        " opened AS (INSERT INTO qervo.page_session (token_hash, account, expires_at)"
        "  VALUES (sha256(convert_to($2, 'UTF8')), $1, now() + $3::interval))"
        " DELETE FROM qervo.page_session WHERE account = $1 AND token_hash NOT IN ("
        "  SELECT token_hash FROM qervo.page_session WHERE account = $1"
        "  ORDER BY created_at DESC, token_hash LIMIT $5::int)",
        {PgParam::Text(attempt.name), PgParam::Text(token), Minutes(attempt.lifetime),
         PgParam::Text(noted->id), PgParam::Text(std::to_string(kSessionsPerAccount - 1))});
    if (!opened.ok) {
        outcome.error = opened.error;
        return outcome;
    }
    outcome.kind = SignInOutcome::Kind::SignedIn;
    outcome.token = token;
    return outcome;
}

SessionLookup SessionAccount(PgSession& session, const std::string& token) {
    if (!IsToken(token)) {
        return {SessionLookup::Kind::None, {}};
    }
    const PgResult found = session.Run(
        "SELECT account FROM qervo.page_session"
        " WHERE token_hash = sha256(convert_to($1, 'UTF8')) AND expires_at > now()",
        {PgParam::Text(token)});
    if (!found.ok) {
        return {SessionLookup::Kind::Failed, {}};
    }
    if (found.rows.empty()) {
        return {SessionLookup::Kind::None, {}};
    }
    return {SessionLookup::Kind::Found, found.Text(0, 0)};
}

void SignOut(PgSession& session, const std::string& token) {
    if (IsToken(token)) {
        session.Run(
            "DELETE FROM qervo.page_session WHERE token_hash = sha256(convert_to($1, 'UTF8'))",
            {PgParam::Text(token)});
    }
}

bool LogAccess(PgSession& session, const std::string& account, const std::string& what,
               const std::string& filterJson) {
    return session
        .Run("INSERT INTO qervo.page_access (account, what, filter) VALUES ($1, $2, $3::jsonb)",
             {PgParam::Text(account), PgParam::Text(what), PgParam::Text(filterJson)})
        .ok;
}
