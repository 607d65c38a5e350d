#include "site/page_accounts/page_accounts.h"

#include "site/page_accounts/password_hash.h"
#include "site/page_accounts/random_bytes.h"
#include "site/page_accounts/second_factor.h"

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
                              const std::string& password, std::optional<PageRole> role,
                              int iterations) {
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
    // The account, its ended sessions and second factor, and the admin log's
    // row in one statement: none of it happens without the others.
    const PgResult stored = admin.Run(
        "WITH added AS ("
        "  INSERT INTO qervo.page_account (name, password_hash, role)"
        "  SELECT $1, $2, $3::text WHERE $3::text IS NOT NULL"
        "  ON CONFLICT (name) DO UPDATE SET password_hash = EXCLUDED.password_hash,"
        "   role = EXCLUDED.role RETURNING name, role),"
        " kept AS (UPDATE qervo.page_account SET password_hash = $2"
        "  WHERE name = $1 AND $3::text IS NULL RETURNING name, role),"
        " changed AS (SELECT name, role FROM added UNION ALL SELECT name, role FROM kept),"
        " sessions AS (DELETE FROM qervo.page_session WHERE account IN (SELECT name FROM changed)),"
        " totp AS (DELETE FROM qervo.page_totp WHERE account IN (SELECT name FROM changed)),"
        " codes AS (DELETE FROM qervo.page_recovery_code"
        "  WHERE account IN (SELECT name FROM changed))"
        " INSERT INTO qervo.page_admin_log (account, action, target, detail)"
        " SELECT 'database role ' || session_user, 'set-password', name,"
        "  jsonb_build_object('role', role) FROM changed RETURNING 1",
        {PgParam::Text(name), PgParam::Text(hash),
         role ? PgParam::Text(RoleName(*role)) : PgParam::Null()});
    if (!stored.ok) {
        return {false, "account " + name + ": " + stored.error};
    }
    if (stored.rows.empty()) {
        return {false, "there is no account " + name +
                           " yet: name its role (admin, reviewer, supervisor or auditor)"};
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

namespace {

struct StoredAccount {
    std::string passwordHash;
    PageRole role = PageRole::Supervisor;
    bool disabled = false;
};

void ForgetFailure(PgSession& session, const std::string& id) {
    session.Run("DELETE FROM qervo.page_login_failure WHERE id = $1::bigint", {PgParam::Text(id)});
}

// The second factor of a role that needs one, after the right password: a
// code of a confirmed one-time password, the first code of a new one, or a
// new secret to enrol when no code came. Kind::SignedIn when it holds.
SignInOutcome SecondFactor(PgSession& session, const SignInAttempt& attempt,
                           const StoredAccount& account, HashingSlots& slots) {
    SignInOutcome outcome;
    const Enrolment enrolment = EnrolmentOf(session, attempt.name);
    if (enrolment == Enrolment::Failed) {
        outcome.error = session.error();
        return outcome;
    }
    if (enrolment == Enrolment::Confirmed && attempt.code.empty()) {
        outcome.kind = SignInOutcome::Kind::NeedsCode;
        return outcome;
    }
    // Without a secret waiting for its first code, or without a code, a new
    // secret is made: the account enrols.
    const bool enrolNow =
        enrolment == Enrolment::None || (enrolment == Enrolment::Pending && attempt.code.empty());
    // Opening or sealing the secret costs one more slow hash of the password.
    if (!slots.Enter(kLongestHashWait)) {
        outcome.kind = SignInOutcome::Kind::Busy;
        return outcome;
    }
    CodeCheck check = CodeCheck::Failed;
    if (enrolNow) {
        outcome.enrolUri = StartEnrolment(session, attempt.name, attempt.password,
                                          HashIterations(account.passwordHash), attempt.issuer);
    } else if (enrolment == Enrolment::Confirmed) {
        check = CheckSecondFactor(session, attempt.name, attempt.password, attempt.code,
                                  attempt.unixNow);
    } else {
        Confirmation confirmation = ConfirmEnrolment(session, attempt.name, attempt.password,
                                                     attempt.code, attempt.unixNow);
        check = confirmation.check;
        outcome.recoveryCodes = std::move(confirmation.recoveryCodes);
    }
    slots.Leave();
    if (enrolNow) {
        outcome.kind =
            outcome.enrolUri.empty() ? SignInOutcome::Kind::Failed : SignInOutcome::Kind::Enrol;
        return outcome;
    }
    outcome.kind = check == CodeCheck::Accepted  ? SignInOutcome::Kind::SignedIn
                   : check == CodeCheck::Refused ? SignInOutcome::Kind::Refused
                                                 : SignInOutcome::Kind::Failed;
    return outcome;
}

// Opens the session of a sign-in that holds; the attempt is no failure.
bool OpenSession(PgSession& session, const SignInAttempt& attempt, const std::string& failureId,
                 SignInOutcome& outcome) {
    const std::string token = HexOf(RandomBytes(kTokenBytes));
    if (token.size() != kTokenBytes * 2) {
        outcome.kind = SignInOutcome::Kind::Failed;
        outcome.error = "no random token could be had from the kernel";
        return false;
    }
    // The account's newest other sessions are kept (the main statement sees
    // the sessions as they were before the insert).
    const PgResult opened = session.Run(
        "WITH cleared AS (DELETE FROM qervo.page_login_failure WHERE id = $4::bigint),"
        " ended AS (DELETE FROM qervo.page_session WHERE expires_at < now()),"
        " opened AS (INSERT INTO qervo.page_session (token_hash, account, expires_at)"
        "  VALUES (sha256(convert_to($2, 'UTF8')), $1, now() + $3::interval))"
        " DELETE FROM qervo.page_session WHERE account = $1 AND token_hash NOT IN ("
        "  SELECT token_hash FROM qervo.page_session WHERE account = $1"
        "  ORDER BY created_at DESC, token_hash LIMIT $5::int)",
        {PgParam::Text(attempt.name), PgParam::Text(token), Minutes(attempt.lifetime),
         PgParam::Text(failureId), PgParam::Text(std::to_string(kSessionsPerAccount - 1))});
    if (!opened.ok) {
        outcome.kind = SignInOutcome::Kind::Failed;
        outcome.error = opened.error;
        return false;
    }
    outcome.kind = SignInOutcome::Kind::SignedIn;
    outcome.token = token;
    return true;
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
    const PgResult found =
        session.Run("SELECT password_hash, role, disabled FROM qervo.page_account WHERE name = $1",
                    {PgParam::Text(attempt.name)});
    if (!found.ok) {
        outcome.error = found.error;
        return outcome;
    }
    std::optional<std::string> stored;
    StoredAccount account;
    if (!found.rows.empty()) {
        stored = found.Text(0, 0);
        account.passwordHash = *stored;
        account.role = RoleNamed(found.Text(0, 1)).value_or(PageRole::Supervisor);
        account.disabled = found.Text(0, 2) == "t";
    }
    bool hashed = false;
    if (!HashMatches(attempt, stored, slots, hashed)) {
        outcome.kind = hashed ? SignInOutcome::Kind::Refused : SignInOutcome::Kind::Busy;
        return outcome;
    }
    outcome.role = account.role;
    if (account.disabled) {
        outcome.kind = SignInOutcome::Kind::Disabled;
        return outcome;
    }
    if (NeedsSecondFactor(account.role)) {
        SignInOutcome second = SecondFactor(session, attempt, account, slots);
        second.role = account.role;
        if (second.kind == SignInOutcome::Kind::NeedsCode ||
            second.kind == SignInOutcome::Kind::Enrol) {
            ForgetFailure(session, noted->id);  // the password was right: no guess to count
        }
        if (second.kind != SignInOutcome::Kind::SignedIn) {
            if (second.kind == SignInOutcome::Kind::Failed && second.error.empty()) {
                second.error = session.error();
            }
            return second;
        }
        outcome = std::move(second);
    }
    OpenSession(session, attempt, noted->id, outcome);
    return outcome;
}

SessionLookup SessionAccount(PgSession& session, const std::string& token) {
    if (!IsToken(token)) {
        return {SessionLookup::Kind::None, {}};
    }
    // A disabled account's sessions end when it is disabled; the join keeps
    // one that a race left behind from being served.
    const PgResult found = session.Run(
        "SELECT s.account, a.role FROM qervo.page_session s"
        " JOIN qervo.page_account a ON a.name = s.account AND NOT a.disabled"
        " WHERE s.token_hash = sha256(convert_to($1, 'UTF8')) AND s.expires_at > now()",
        {PgParam::Text(token)});
    if (!found.ok) {
        return {SessionLookup::Kind::Failed, {}};
    }
    if (found.rows.empty()) {
        return {SessionLookup::Kind::None, {}};
    }
    const std::optional<PageRole> role = RoleNamed(found.Text(0, 1));
    if (!role) {
        return {SessionLookup::Kind::None, {}};
    }
    return {SessionLookup::Kind::Found, found.Text(0, 0), *role};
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
