#pragma once
// Time-based one-time passwords as any authenticator app makes them (RFC 6238
// over RFC 4226's HOTP): HMAC-SHA1 of the 30-second step since 1970, six
// digits. Pure functions of the secret and the time; what is accepted once is
// kept by second_factor.h.
#include <cstdint>
#include <string>

inline constexpr int kTotpStepSeconds = 30;
inline constexpr std::size_t kTotpSecretBytes = 20;  // 160 bits, as RFC 4226 advises

// The step of `unixSeconds` (floor of seconds / 30).
std::int64_t TotpStep(std::int64_t unixSeconds);

// The six-digit code of `secret` (raw bytes) for `step`, with leading zeros.
std::string TotpCode(const std::string& secret, std::int64_t step);

// RFC 4648 base32 without padding (upper case), as otpauth URIs carry secrets.
std::string Base32(const std::string& bytes);

// "otpauth://totp/<issuer>:<account>?secret=..&issuer=..&algorithm=SHA1&digits=6&period=30",
// the issuer and account percent-encoded.
std::string OtpauthUri(const std::string& issuer, const std::string& account,
                       const std::string& secret);

// Whether `code` is six ASCII digits.
bool LooksLikeTotpCode(const std::string& code);
