#pragma once
// The technician PIN, kept only as a salted slow hash: PBKDF2-HMAC-SHA256
// with a 16-byte random salt, written
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
#include <string>

// A check of a few tenths of a second on a station: what a guess costs.
inline constexpr int kPinIterations = 200000;
// More would let a hostile PROGRAMME.CFG hold a check up for minutes.
inline constexpr int kMaxPinIterations = 2000000;

// The stored form of `pin`; empty when no random salt could be had.
std::string HashPin(const std::string& pin, int iterations = kPinIterations);

// Whether `text` is of the stored form (iterations within bounds, salt and
// hash of their lengths).
bool IsPinHash(const std::string& text);

// Whether `pin` gives `stored`, compared in constant time; slow on purpose,
// so callers run it off the window's thread. A malformed `stored` matches nothing.
bool PinMatches(const std::string& pin, const std::string& stored);
