/*
 * Manages the second factor through enrolment, confirmation, use at sign-in and removal. Enrolment
 * stores a sealed, unconfirmed secret; the first right code confirms it and creates the recovery
 * codes; after that, sign-in accepts either a newer time-based code or an unused recovery code.
 * State lives in two database tables, and each change is a single statement whose returned rows
 * tell whether it took effect. Throughout, a refusal means the code or the state did not fit,
 * while a failure means the work itself could not be done.
 */
#include "site/page_accounts/second_factor.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "site/page_accounts/random_bytes.h"
#include "site/page_accounts/secret_seal.h"
#include "site/page_accounts/totp.h"

namespace {

constexpr std::size_t kRecoveryBytes = 10;  // 80 bits: 16 base32 characters

// The sealed text is kept as read, because ConfirmEnrolment later uses it to check that the row
// still holds the same secret.
struct StoredSecret {
    std::string sealed;
    bool confirmed = false;
};

// A failed query and a missing row both give none, so callers answer Refused for either.
// PostgreSQL writes a true boolean as "t" in text form.
std::optional<StoredSecret> SecretOf(PgSession& session, const std::string& account) {
    const PgResult found =
        session.Run("SELECT sealed_secret, confirmed FROM qervo.page_totp WHERE account = $1",
                    {PgParam::Text(account)});
    if (!found.ok || found.rows.empty()) {
        return std::nullopt;
    }
    return StoredSecret{found.Text(0, 0), found.Text(0, 1) == "t"};
}

// The step within one of `unixNow`'s whose code is `code`; none when no step is.
std::optional<std::int64_t> MatchingStep(const std::string& secret, const std::string& code,
                                         std::int64_t unixNow) {
    const std::int64_t now = TotpStep(unixNow);
    std::optional<std::int64_t> matched;
    // With the current step at 100 this tries 99, 100 and 101. It does not stop at a match, so the
    // work does not show which step fitted, and if two steps shared a code the later one would
    // win.
    for (std::int64_t step = now - 1; step <= now + 1; ++step) {
        const std::string expected = TotpCode(secret, step);
        // The length test must come first: the comparison reads code.size() bytes from both
        // strings.
        if (expected.size() == code.size() &&
            CRYPTO_memcmp(expected.data(), code.data(), code.size()) == 0) {
            matched = step;
        }
    }
    return matched;
}

// Takes `step` as the account's newest accepted one, when it is newer than
// the last: false when it is not (the code was used, or a newer one was).
CodeCheck TakeStep(PgSession& session, const std::string& account, std::int64_t step) {
    // With last_step at 100, a code for step 100 or 99 updates no row and is refused, while 101 is
    // taken. Test and write are one UPDATE, so a second request with the same code waits for the
    // row and then finds last_step no longer below its step.
    const PgResult taken = session.Run(
        "UPDATE qervo.page_totp SET last_step = $2::bigint"
        " WHERE account = $1 AND confirmed AND last_step < $2::bigint RETURNING 1",
        {PgParam::Text(account), PgParam::Text(std::to_string(step))});
    if (!taken.ok) {
        return CodeCheck::Failed;
    }
    return taken.rows.empty() ? CodeCheck::Refused : CodeCheck::Accepted;
}

CodeCheck UseRecoveryCode(PgSession& session, const std::string& account, const std::string& code) {
    const std::string normal = NormalRecoveryCode(code);
    if (normal.empty()) {
        return CodeCheck::Refused;
    }
    // Deleting the row is both the check and the use of the code: of two requests with the same
    // code, only the one that removes the row gets a row back. The normalised text is hashed, in
    // the same form that ConfirmEnrolment hashed it.
    const PgResult used = session.Run(
        "DELETE FROM qervo.page_recovery_code"
        " WHERE account = $1 AND code_hash = sha256(convert_to($2, 'UTF8')) RETURNING 1",
        {PgParam::Text(account), PgParam::Text(normal)});
    if (!used.ok) {
        return CodeCheck::Failed;
    }
    return used.rows.empty() ? CodeCheck::Refused : CodeCheck::Accepted;
}

// Puts a dash before every fourth character except the first, for reading only: "ABCDEFGHJKLMNPQR"
// becomes "ABCD-EFGH-JKLM-NPQR". The stored hash is of the ungrouped code, and NormalRecoveryCode
// takes the dashes out again.
std::string Grouped(const std::string& code) {
    std::string grouped;
    for (std::size_t at = 0; at < code.size(); ++at) {
        if (at > 0 && at % 4 == 0) {
            grouped += '-';
        }
        grouped += code[at];
    }
    return grouped;
}

}  // namespace

std::string NormalRecoveryCode(const std::string& typed) {
    std::string normal;
    for (const char c : typed) {
        if (c == '-' || c == ' ') {
            continue;
        }
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a plain char can hold.
        normal += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // "abcd-efgh jklm-npqr" passes as sixteen characters. The digits 0, 1, 8 and 9 are not in the
    // base32 alphabet, so a code with one of them is refused without asking the database.
    if (normal.size() != 16 ||
        normal.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") != std::string::npos) {
        return {};
    }
    return normal;
}

// Failed is kept apart from None so that a database error is not taken for an account without a
// second factor.
Enrolment EnrolmentOf(PgSession& session, const std::string& account) {
    const PgResult found = session.Run("SELECT confirmed FROM qervo.page_totp WHERE account = $1",
                                       {PgParam::Text(account)});
    if (!found.ok) {
        return Enrolment::Failed;
    }
    if (found.rows.empty()) {
        return Enrolment::None;
    }
    return found.Text(0, 0) == "t" ? Enrolment::Confirmed : Enrolment::Pending;
}

std::string StartEnrolment(PgSession& session, const std::string& account,
                           const std::string& password, int iterations, const std::string& issuer) {
    const std::string secret = RandomBytes(kTotpSecretBytes);
    if (secret.size() != kTotpSecretBytes) {
        return {};
    }
    const std::string sealed = SealSecret(secret, password, iterations);
    if (sealed.empty()) {
        return {};
    }
    // One statement drops the old recovery codes and stores the new secret, so codes of an earlier
    // enrolment do not outlive it. On an existing row, confirmed goes back to false and last_step
    // to 0, so the new secret starts with no step used.
    const PgResult stored = session.Run(
        "WITH cleared AS (DELETE FROM qervo.page_recovery_code WHERE account = $1)"
        " INSERT INTO qervo.page_totp (account, sealed_secret) VALUES ($1, $2)"
        " ON CONFLICT (account) DO UPDATE SET sealed_secret = EXCLUDED.sealed_secret,"
        " confirmed = false, last_step = 0, created_at = now()",
        {PgParam::Text(account), PgParam::Text(sealed)});
    if (!stored.ok) {
        return {};
    }
    // The URI carries the secret in the clear, so it is made only after the sealed copy is stored;
    // otherwise an app could hold a secret the database does not know.
    return OtpauthUri(issuer, account, secret);
}

Confirmation ConfirmEnrolment(PgSession& session, const std::string& account,
                              const std::string& password, const std::string& code,
                              std::int64_t unixNow) {
    Confirmation confirmation;
    const std::optional<StoredSecret> stored = SecretOf(session, account);
    // A secret already confirmed is refused here, so this path cannot be used to replace the
    // recovery codes of a finished enrolment.
    if (!stored || stored->confirmed || !LooksLikeTotpCode(code)) {
        confirmation.check = CodeCheck::Refused;
        return confirmation;
    }
    const std::optional<std::string> secret = OpenSecret(stored->sealed, password);
    const std::optional<std::int64_t> step =
        secret ? MatchingStep(*secret, code, unixNow) : std::nullopt;
    // No step means that the seal did not open under this password or that the code fits none of
    // the three steps. A step that did match is stored as last_step below, so the confirming code
    // cannot be used again at the next sign-in.
    if (!step) {
        confirmation.check = CodeCheck::Refused;
        return confirmation;
    }
    // All codes are made before the database is touched. If random bytes run out midway, the
    // return leaves the secret unconfirmed and the check at its default, Failed. `codes` keeps the
    // grouped form to show, `array` the plain form to hash.
    std::vector<std::string> codes;
    std::string array = "{";
    for (int made = 0; made < kRecoveryCodes; ++made) {
        const std::string bytes = RandomBytes(kRecoveryBytes);
        if (bytes.size() != kRecoveryBytes) {
            return confirmation;
        }
        const std::string code16 = Base32(bytes);
        codes.push_back(Grouped(code16));
        array += (made > 0 ? "," : "") + code16;  // base32 needs no quoting in an array
    }
    array += "}";
    // The secret confirmed (only the one whose code this was) and the codes
    // replaced in one statement: no confirmed secret without its codes.
    const PgResult confirmed = session.Run(
        "WITH confirmed AS (UPDATE qervo.page_totp SET confirmed = true, last_step = $3::bigint"
        "  WHERE account = $1 AND NOT confirmed AND sealed_secret = $2 RETURNING account),"
        " cleared AS (DELETE FROM qervo.page_recovery_code"
        "  WHERE account IN (SELECT account FROM confirmed))"
        " INSERT INTO qervo.page_recovery_code (account, code_hash)"
        " SELECT c.account, sha256(convert_to(code, 'UTF8'))"
        " FROM confirmed c, unnest($4::text[]) AS code RETURNING 1",
        {PgParam::Text(account), PgParam::Text(stored->sealed),
         PgParam::Text(std::to_string(*step)), PgParam::Text(array)});
    // The codes made above are dropped here, since the caller must not show codes that were not
    // stored.
    if (!confirmed.ok) {
        return confirmation;
    }
    if (confirmed.rows.empty()) {
        confirmation.check = CodeCheck::Refused;  // another sign-in confirmed it first
        return confirmation;
    }
    confirmation.check = CodeCheck::Accepted;
    confirmation.recoveryCodes = std::move(codes);
    return confirmation;
}

CodeCheck CheckSecondFactor(PgSession& session, const std::string& account,
                            const std::string& password, const std::string& code,
                            std::int64_t unixNow) {
    // The form of the text picks the path: anything not shaped like a one-time password is tried
    // as a recovery code. That path needs neither the password nor the sealed secret.
    if (!LooksLikeTotpCode(code)) {
        return UseRecoveryCode(session, account, code);
    }
    const std::optional<StoredSecret> stored = SecretOf(session, account);
    if (!stored || !stored->confirmed) {
        return CodeCheck::Refused;
    }
    const std::optional<std::string> secret = OpenSecret(stored->sealed, password);
    const std::optional<std::int64_t> step =
        secret ? MatchingStep(*secret, code, unixNow) : std::nullopt;
    if (!step) {
        return CodeCheck::Refused;
    }
    // Matching the clock is not enough: TakeStep must also find the step newer than the last
    // accepted one.
    return TakeStep(session, account, *step);
}

// Both deletions share one statement, so neither table is cleared without the other. True means
// that the statement ran, even when the account had nothing to remove.
bool ClearSecondFactor(PgSession& session, const std::string& account) {
    return session
        .Run(
            "WITH codes AS (DELETE FROM qervo.page_recovery_code WHERE account = $1)"
            " DELETE FROM qervo.page_totp WHERE account = $1",
            {PgParam::Text(account)})
        .ok;
}
