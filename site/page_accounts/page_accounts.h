#pragma once
// The results page's accounts in the central database: adding one (the
// administrator, with the password read from the terminal), signing in with
// throttled failures, sessions that expire, signing out, and the access log.
// Every statement takes the user's texts as parameters.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "site/central/pg_session.h"
#include "site/page_accounts/page_roles.h"

struct AccountOutcome {
    bool ok = false;
    std::string error;
};

// Makes account `name` with `password` and `role`, or gives an existing one
// the new password (and the role, when one is given). A new account needs a
// role. A new password ends the account's sessions and its one-time password
// (sealed under the old one): its next sign-in enrols again. Noted in the
// admin log as the database role's doing.
AccountOutcome AddPageAccount(PgSession& admin, const std::string& name,
                              const std::string& password, std::optional<PageRole> role,
                              int iterations = 0 /* 0: kPasswordIterations */);

// Failed sign-ins of one name from one address within kThrottleWindow that
// make the page refuse further tries of that name from that address until the
// window has passed. Each attempt is noted as a failure before its password
// is hashed (and taken back when it was right), so parallel guesses check no
// more than this many; the throttle goes by name and address so that a
// guesser elsewhere cannot lock the owner out.
inline constexpr int kThrottleFailures = 5;
inline constexpr std::chrono::minutes kThrottleWindow{10};
// An account's newest sessions kept; signing in once more ends the oldest.
inline constexpr int kSessionsPerAccount = 10;

// Bounds the slow password hashes running at once, so a flood of sign-ins
// leaves the other requests their processors.
class HashingSlots {
  public:
    explicit HashingSlots(int slots) : free_(slots) {}
    // Takes a slot, waiting at most `wait`; false when none came free.
    bool Enter(std::chrono::milliseconds wait);
    void Leave();

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
};

struct SignInAttempt {
    std::string name;
    std::string password;
    std::string code;     // a one-time password's six digits or a recovery code; may be empty
    std::string address;  // where the attempt came from
    std::chrono::minutes lifetime{480};
    std::int64_t unixNow = 0;              // the time the one-time password is judged by
    std::string issuer = "QERVO results";  // the name an authenticator app shows
};

struct SignInOutcome {
    // NeedsCode: the password is right, the account's one-time code is
    // missing. Enrol: the password is right and the role needs a second
    // factor the account has not confirmed yet: enrolUri holds a new secret
    // to add to an authenticator app, then sign in with its code.
    enum class Kind { SignedIn, Refused, Throttled, Busy, Failed, NeedsCode, Enrol, Disabled };
    Kind kind = Kind::Failed;
    std::string token;  // the cookie's value when signed in (64 hex digits)
    std::string error;  // the database's word when Failed
    PageRole role = PageRole::Supervisor;
    std::string enrolUri;                    // Enrol: shown once
    std::vector<std::string> recoveryCodes;  // signed in by confirming: shown once
};

// Checks the attempt's password against its account (an unknown name costs
// the same hash) in one of `slots` (Busy when none comes free at once), then
// the second factor its role needs; on success opens a session that ends
// after `lifetime`. A wrong code counts as a failed sign-in.
SignInOutcome SignIn(PgSession& session, const SignInAttempt& attempt, HashingSlots& slots);

// The account of a session token: found, none (unknown or expired), or the
// database did not answer.
struct SessionLookup {
    enum class Kind { Found, None, Failed };
    Kind kind = Kind::Failed;
    std::string account;
    PageRole role = PageRole::Supervisor;
};
SessionLookup SessionAccount(PgSession& session, const std::string& token);

// Ends the session of `token` (nothing when there is none).
void SignOut(PgSession& session, const std::string& token);

// Notes one view of results: account, what ("list", "photo", "csv"...) and the
// filter or test as a JSON object text.
bool LogAccess(PgSession& session, const std::string& account, const std::string& what,
               const std::string& filterJson);
