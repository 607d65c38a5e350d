#pragma once
// The second factor of an account that sees readings or manages accounts:
// a time-based one-time password (totp.h) whose secret is sealed under the
// account's password (secret_seal.h), and ten recovery codes, each kept as
// its SHA-256 and deleted when used. A code is accepted for the step of the
// time given or the one before or after it (a phone's clock a little off),
// and only for a step newer than the last one accepted: a code seen once,
// or one older than a code already used, is refused. The database decides
// that in one statement, so two requests with one code cannot both pass.
#include <cstdint>
#include <string>
#include <vector>

#include "site/central/pg_session.h"

inline constexpr int kRecoveryCodes = 10;

enum class Enrolment { None, Pending, Confirmed, Failed };

// Whether `account` has a confirmed one-time password, one waiting for its
// first code, or none.
Enrolment EnrolmentOf(PgSession& session, const std::string& account);

// A new secret for `account`, sealed under `password` and waiting for its
// first code (any secret before it is replaced): its otpauth URI, shown once.
// Empty when it could not be stored.
std::string StartEnrolment(PgSession& session, const std::string& account,
                           const std::string& password, int iterations, const std::string& issuer);

enum class CodeCheck { Accepted, Refused, Failed };

// Confirms the waiting secret with its first code: on Accepted, the new
// recovery codes ("ABCD-EFGH-JKLM-NPQR", shown once) replace any older ones.
struct Confirmation {
    CodeCheck check = CodeCheck::Failed;
    std::vector<std::string> recoveryCodes;
};
Confirmation ConfirmEnrolment(PgSession& session, const std::string& account,
                              const std::string& password, const std::string& code,
                              std::int64_t unixNow);

// A confirmed account's code at sign-in: six digits of its one-time password,
// or one of its recovery codes (used up by this).
CodeCheck CheckSecondFactor(PgSession& session, const std::string& account,
                            const std::string& password, const std::string& code,
                            std::int64_t unixNow);

// Removes the account's secret and recovery codes (a new password, a reset):
// its next sign-in enrols again.
bool ClearSecondFactor(PgSession& session, const std::string& account);

// A typed recovery code in its stored form (upper case, no dashes or spaces);
// empty when it is not 16 letters and digits of base32.
std::string NormalRecoveryCode(const std::string& typed);
