/*
 * Turns passwords into self-describing salted hashes, checks passwords against them and derives
 * raw keys by the same function. Hashing draws a fresh salt, runs PBKDF2 and joins scheme,
 * iteration count, salt and hash with dollar signs. Checking splits that text again and repeats
 * the derivation with the stored salt and count, so hashes made with different counts work side by
 * side. Failures travel as empty strings, false or 0, never as exceptions of this code's own.
 */
#include "site/page_accounts/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "site/page_accounts/random_bytes.h"

namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// OpenSSL returns 1 on success; anything else becomes an empty string, which callers must test for
// before using the result.
std::string Derive(const std::string& password, const std::string& salt, int iterations,
                   std::size_t bytes = kHashBytes) {
    std::string derived(bytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.data()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                     static_cast<int>(derived.size()),
                                     reinterpret_cast<unsigned char*>(derived.data()));
    return ok == 1 ? derived : std::string();
}

}  // namespace

// Reads two digits at a time, so "4f" becomes the one byte 79. Empty text succeeds with no bytes.
// On a bad digit `bytes` may already hold the pairs before it, so use it only after true.
bool BytesOfHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
        // Checking `end` catches a pair whose first digit alone is valid: "0x" parses as 0 but
        // stops at the x, and is refused.
        if (error != std::errc() || end != hex.data() + at + 2) {
            return false;
        }
        bytes += static_cast<char>(value);
    }
    return true;
}

namespace {

// Empty parts are kept, so n dollar signs always give n + 1 parts: "a$$b" gives three. The
// callers' check for exactly four parts relies on this.
std::vector<std::string> SplitAtDollars(const std::string& text) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == '$') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

}  // namespace

std::string HashPassword(const std::string& password, int iterations) {
    const std::string salt = RandomBytes(kSaltBytes);
    if (salt.size() != kSaltBytes || iterations < 1) {
        return {};
    }
    const std::string derived = Derive(password, salt, iterations);
    if (derived.empty()) {
        return {};
    }
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + HexOf(salt) + "$" +
           HexOf(derived);
}

bool PasswordMatches(const std::string& password, const std::string& stored) {
    const std::vector<std::string> parts = SplitAtDollars(stored);
    if (parts.size() != 4 || parts[0] != kScheme) {
        return false;
    }
    int iterations = 0;
    const auto [end, error] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    std::string salt;
    std::string expected;
    // The whole field must be a number, so "600000x" fails. The upper limit of 100000000 also
    // bounds how long a stored text can keep the derivation below running.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > 100000000 || !BytesOfHex(parts[2], salt) || !BytesOfHex(parts[3], expected) ||
        expected.size() != kHashBytes) {
        return false;
    }
    const std::string derived = Derive(password, salt, iterations);
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. A failed derivation is empty and so never equals the 32 expected bytes.
    return derived.size() == expected.size() &&
           CRYPTO_memcmp(derived.data(), expected.data(), derived.size()) == 0;
}

// The result 0 cannot be mistaken for a real count, since counts below 1 are refused.
int HashIterations(const std::string& stored) {
    const std::vector<std::string> parts = SplitAtDollars(stored);
    int iterations = 0;
    if (parts.size() != 4 || parts[0] != kScheme) {
        return 0;
    }
    const auto [end, error] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > 100000000) {
        return 0;
    }
    return iterations;
}

// Unlike HashPassword, the caller supplies the salt and must keep it: the same password, salt,
// count and length give the same key again.
std::string DeriveKey(const std::string& password, const std::string& salt, int iterations,
                      std::size_t bytes) {
    if (iterations < 1) {
        return {};
    }
    return Derive(password, salt, iterations, bytes);
}
