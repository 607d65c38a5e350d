#pragma once
// What an administrator does to the page's accounts from the page: make one
// with a role, disable or enable one, reset one (a new password and a new
// enrolment of its one-time password), and list them. Each action goes
// through the database's function for it, which checks that the acting
// account is an enabled admin and writes the row of qervo.page_admin_log with
// the change: the service cannot change an account any other way. A new password is made here
// (random, shown once to the administrator to hand over) and never logged. An administrator's own
// account is not disabled or reset from the page, so the page always keeps an administrator who can
// sign in.
#include <optional>
#include <string>
#include <vector>

#include "site/central/pg_session.h"
#include "site/page_accounts/page_roles.h"

struct AdminOutcome {
    enum class Kind { Done, Refused, NotFound, Failed };
    Kind kind = Kind::Failed;
    std::string error;     // why, in the page's words (Refused) or the database's (Failed)
    std::string password;  // a new account's or a reset's, shown once
};

// Makes account `name` with `role` and a random password.
AdminOutcome CreateAccount(PgSession& session, const std::string& admin, const std::string& name,
                           PageRole role, int iterations);

// Disables (its sessions end) or enables account `name`.
AdminOutcome SetAccountDisabled(PgSession& session, const std::string& admin,
                                const std::string& name, bool disabled);

// A new random password for `name`, its sessions ended and its one-time
// password and recovery codes removed: it enrols again at its next sign-in.
AdminOutcome ResetAccount(PgSession& session, const std::string& admin, const std::string& name,
                          int iterations);

struct AccountRow {
    std::string name;
    PageRole role = PageRole::Supervisor;
    bool disabled = false;
    bool secondFactor = false;  // a confirmed one-time password
    std::string created;        // "YYYY-MM-DD HH:MM:SS" in the session's time zone
};
struct AccountList {
    bool ok = false;
    std::string error;
    std::vector<AccountRow> accounts;
};
AccountList ListAccounts(PgSession& session);
