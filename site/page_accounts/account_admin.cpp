/*
 * Carries out an administrator's actions by calling database functions and turns their answers
 * into an AdminOutcome. Creating and resetting take the same path: refuse what needs no database,
 * make a random password, hash it, send only the hash, and return the password once the function
 * has answered true. A statement that fails gives Failed with the database's text; any answer but
 * true gives Refused when creating and NotFound otherwise. Listing reads the tables directly.
 */
#include "site/page_accounts/account_admin.h"

#include "site/page_accounts/password_hash.h"
#include "site/page_accounts/random_bytes.h"
#include "site/page_accounts/totp.h"

namespace {

constexpr std::size_t kPasswordBytes = 15;  // 120 bits: 24 base32 characters

// A random password in groups of six ("ABCDEF-GHIJKL-..."), easy to read out.
std::string NewPassword() {
    const std::string bytes = RandomBytes(kPasswordBytes);
    // Too few random bytes give an empty password, which the callers report as Failed instead of
    // handing out a weaker one.
    if (bytes.size() != kPasswordBytes) {
        return {};
    }
    const std::string plain = Base32(bytes);
    std::string grouped;
    for (std::size_t at = 0; at < plain.size(); ++at) {
        // The 24 characters get a hyphen before positions 6, 12 and 18, 27 in all. The hyphens are
        // part of the string that is hashed.
        if (at > 0 && at % 6 == 0) {
            grouped += '-';
        }
        grouped += plain[at];
    }
    return grouped;
}

// The same limits as AddPageAccount's, so both ways of making an account take the same names.
bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= 64;
}

AdminOutcome Refused(std::string why) {
    return {AdminOutcome::Kind::Refused, std::move(why), {}};
}

AdminOutcome Failed(const PgResult& result) {
    return {AdminOutcome::Kind::Failed, result.error, {}};
}

}  // namespace

AdminOutcome CreateAccount(PgSession& session, const std::string& admin, const std::string& name,
                           PageRole role, int iterations) {
    if (!ValidName(name)) {
        return Refused("an account name has 1 to 64 characters");
    }
    const std::string password = NewPassword();
    // An empty password is never hashed, so the one test of `hash` below covers both a missing
    // password and a failed hash.
    const std::string hash = password.empty() ? std::string() : HashPassword(password, iterations);
    if (hash.empty()) {
        return {AdminOutcome::Kind::Failed, "no random bytes could be had from the kernel", {}};
    }
    const PgResult made = session.Run("SELECT qervo.page_admin_create($1, $2, $3, $4)",
                                      {PgParam::Text(admin), PgParam::Text(name),
                                       PgParam::Text(hash), PgParam::Text(RoleName(role))});
    if (!made.ok) {
        return Failed(made);
    }
    // The function itself tells of a taken name. A look-up beforehand could be passed by two
    // requests at once.
    if (made.Text(0, 0) != "t") {
        return Refused("there is an account " + name + " already");
    }
    return {AdminOutcome::Kind::Done, {}, password};
}

AdminOutcome SetAccountDisabled(PgSession& session, const std::string& admin,
                                const std::string& name, bool disabled) {
    // Enabling one's own account is refused as well: `disabled` plays no part in this test.
    if (name == admin) {
        return Refused("your own account is not disabled from the page");
    }
    const PgResult changed = session.Run(
        "SELECT qervo.page_admin_set_disabled($1, $2, $3::boolean)",
        {PgParam::Text(admin), PgParam::Text(name), PgParam::Text(disabled ? "true" : "false")});
    if (!changed.ok) {
        return Failed(changed);
    }
    if (changed.Text(0, 0) != "t") {
        return {AdminOutcome::Kind::NotFound, "there is no account " + name, {}};
    }
    return {AdminOutcome::Kind::Done, {}, {}};
}

AdminOutcome ResetAccount(PgSession& session, const std::string& admin, const std::string& name,
                          int iterations) {
    if (name == admin) {
        return Refused("your own account is not reset from the page");
    }
    // Made before it is known whether the account exists; for an unknown name the password is
    // dropped and never returned.
    const std::string password = NewPassword();
    const std::string hash = password.empty() ? std::string() : HashPassword(password, iterations);
    if (hash.empty()) {
        return {AdminOutcome::Kind::Failed, "no random bytes could be had from the kernel", {}};
    }
    const PgResult reset =
        session.Run("SELECT qervo.page_admin_reset($1, $2, $3)",
                    {PgParam::Text(admin), PgParam::Text(name), PgParam::Text(hash)});
    if (!reset.ok) {
        return Failed(reset);
    }
    if (reset.Text(0, 0) != "t") {
        return {AdminOutcome::Kind::NotFound, "there is no account " + name, {}};
    }
    return {AdminOutcome::Kind::Done, {}, password};
}

AccountList ListAccounts(PgSession& session) {
    AccountList list;
    // The left join keeps accounts that have no one-time password; coalesce turns their missing
    // `confirmed` into false.
    const PgResult found = session.Run(
        "SELECT a.name, a.role, a.disabled, coalesce(t.confirmed, false),"
        " to_char(a.created_at, 'YYYY-MM-DD HH24:MI:SS')"
        " FROM qervo.page_account a LEFT JOIN qervo.page_totp t ON t.account = a.name"
        " ORDER BY a.name");
    if (!found.ok) {
        list.error = found.error;
        return list;
    }
    for (std::size_t row = 0; row < found.rows.size(); ++row) {
        AccountRow account;
        account.name = found.Text(row, 0);
        // A role name the program does not know is listed as Supervisor, so the account still
        // shows.
        account.role = RoleNamed(found.Text(row, 1)).value_or(PageRole::Supervisor);
        account.disabled = found.Text(row, 2) == "t";
        account.secondFactor = found.Text(row, 3) == "t";
        account.created = found.Text(row, 4);
        list.accounts.push_back(std::move(account));
    }
    // Set only here, so a caller can tell a failed query from a list with no accounts.
    list.ok = true;
    return list;
}
