#pragma once
// Passwords kept as salted slow hashes: PBKDF2-HMAC-SHA256 with a 16-byte
// random salt, written "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" so
// the iteration count can be raised later without breaking older hashes.
#include <string>

// OWASP's figure for PBKDF2-HMAC-SHA256 (2023): about a quarter of a second
// on a small server, which is what a guess costs.
inline constexpr int kPasswordIterations = 600000;

// The stored form of `password`; empty when no random salt could be had.
std::string HashPassword(const std::string& password, int iterations = kPasswordIterations);

// Whether `password` gives `stored` (compared in constant time). A stored
// text that is not of the form above matches nothing.
bool PasswordMatches(const std::string& password, const std::string& stored);

// The iterations of a stored hash (0 when it is not of the form above): what
// a key derived from the same password costs, so both guesses cost alike.
int HashIterations(const std::string& stored);

// `bytes` of PBKDF2-HMAC-SHA256 of `password` with `salt`; empty on failure.
std::string DeriveKey(const std::string& password, const std::string& salt, int iterations,
                      std::size_t bytes);

// The bytes of lower-case or upper-case hex; false when it is not hex.
bool BytesOfHex(const std::string& hex, std::string& bytes);
