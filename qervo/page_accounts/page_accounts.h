#pragma once
// The results page's accounts in the central database: adding one (the
// administrator, with the password read from the terminal), signing in with
// throttled failures, sessions that expire, signing out, and the access log.
// Every statement takes the user's texts as parameters.
#include <chrono>
#include <optional>
#include <string>

#include "qervo/central/pg_session.h"

struct AccountOutcome {
    bool ok = false;
    std::string error;
};

// Makes account `name` with `password`, or gives an existing one the new
// password (its sessions end).
AccountOutcome AddPageAccount(PgSession& admin, const std::string& name,
                              const std::string& password,
                              int iterations = 0 /* 0: kPasswordIterations */);

// Failed sign-ins of one name within kThrottleWindow that make the page
// refuse further tries of that name until the window has passed.
inline constexpr int kThrottleFailures = 5;
inline constexpr std::chrono::minutes kThrottleWindow{10};

struct SignInOutcome {
    enum class Kind { SignedIn, Refused, Throttled, Failed };
    Kind kind = Kind::Failed;
    std::string token;  // the cookie's value when signed in (64 hex digits)
    std::string error;  // the database's word when Failed
};

// Checks `password` against account `name` (an unknown name costs the same
// hash); on success opens a session that ends after `lifetime`.
SignInOutcome SignIn(PgSession& session, const std::string& name, const std::string& password,
                     std::chrono::minutes lifetime);

// The account of a live session, none for an unknown or expired token.
std::optional<std::string> SessionAccount(PgSession& session, const std::string& token);

// Ends the session of `token` (nothing when there is none).
void SignOut(PgSession& session, const std::string& token);

// Notes one view of results: account, what ("list", "photo", "csv"...) and the
// filter or test as a JSON object text.
bool LogAccess(PgSession& session, const std::string& account, const std::string& what,
               const std::string& filterJson);
