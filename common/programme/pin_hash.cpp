/*
 * Turns a PIN into a self-describing text of scheme, iteration count, salt and hash, and checks a
 * PIN against such a text. HashPin draws a new salt each time, so the same PIN gives different
 * texts. PinMatches takes salt and count back out of the stored text and derives again.
 * SplitPinHash is the one parser, shared with IsPinHash, so both accept the same texts.
 */
#include "common/programme/pin_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Returns kHashBytes raw bytes, or an empty string when the derivation fails; callers have to test
// for that.
std::string Derive(const std::string& pin, const std::string& salt, int iterations) {
    std::string derived(kHashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                                     reinterpret_cast<const unsigned char*>(salt.data()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                     static_cast<int>(derived.size()),
                                     reinterpret_cast<unsigned char*>(derived.data()));
    return ok == 1 ? derived : std::string();
}

std::string HexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: a negative char would index outside kDigits. Byte 0xA7 gives
    // "a7".
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

bool BytesOfHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
        // The end test refuses a pair such as "1g", where from_chars stops after one digit without
        // an error.
        if (error != std::errc() || end != hex.data() + at + 2) {
            return false;
        }
        bytes += static_cast<char>(value);
    }
    return true;
}

struct PinHashParts {
    int iterations = 0;
    std::string salt;
    std::string hash;
};

// On false, `parts` may be partly filled and is not to be used.
bool SplitPinHash(const std::string& text, PinHashParts& parts) {
    // Starts with one empty field and adds one at each '$', so exactly three separators give the
    // four fields, and empty fields are kept to be refused later.
    std::vector<std::string> fields(1);
    for (const char c : text) {
        if (c == '$') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (fields.size() != 4 || fields[0] != kScheme) {
        return false;
    }
    const std::string& count = fields[1];
    const auto [end, error] =
        std::from_chars(count.data(), count.data() + count.size(), parts.iterations);
    // The end test refuses trailing characters such as "200000x", and a number too large for int
    // comes back as an error. The range is tested before the count can reach Derive.
    return error == std::errc() && end == count.data() + count.size() && parts.iterations >= 1 &&
           parts.iterations <= kMaxPinIterations && BytesOfHex(fields[2], parts.salt) &&
           parts.salt.size() == kSaltBytes && BytesOfHex(fields[3], parts.hash) &&
           parts.hash.size() == kHashBytes;
}

}  // namespace

std::string HashPin(const std::string& pin, int iterations) {
    std::string salt(kSaltBytes, '\0');
    // The same bounds as in SplitPinHash, so a text returned here can be read back. With 200000
    // iterations it is 13 + 1 + 6 + 1 + 32 + 1 + 64 = 118 characters long.
    if (iterations < 1 || iterations > kMaxPinIterations ||
        RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) !=
            1) {
        return {};
    }
    const std::string derived = Derive(pin, salt, iterations);
    if (derived.empty()) {
        return {};
    }
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + HexOf(salt) + "$" +
           HexOf(derived);
}

bool IsPinHash(const std::string& text) {
    PinHashParts parts;
    return SplitPinHash(text, parts);
}

bool PinMatches(const std::string& pin, const std::string& stored) {
    PinHashParts parts;
    if (!SplitPinHash(stored, parts)) {
        return false;
    }
    const std::string derived = Derive(pin, parts.salt, parts.iterations);
    // The size test has to come first: a failed derivation is empty, and CRYPTO_memcmp over zero
    // bytes reports equality, which would let any PIN match.
    return derived.size() == parts.hash.size() &&
           CRYPTO_memcmp(derived.data(), parts.hash.data(), derived.size()) == 0;
}
