/*
 * Seals a short secret under a password and opens it again. Sealing draws a new salt and nonce,
 * derives a key from the password, encrypts with AES-256-GCM and writes the parts as one text
 * joined by dollar signs. Opening checks that text field by field, derives the key again from the
 * stored salt and iteration count, and returns the secret only when the authentication tag holds.
 * The key is not part of the text, so a lost password means a lost secret.
 */
#include "site/page_accounts/secret_seal.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>
#include <vector>

#include "site/page_accounts/password_hash.h"
#include "site/page_accounts/random_bytes.h"

namespace {

constexpr char kScheme[] = "aes-256-gcm";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// Twelve bytes is the default nonce length for GCM in OpenSSL, so no call sets it; another size
// here would need one.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// Limits both directions: SealSecret refuses a longer secret, and Open refuses more than 64 + 16 =
// 80 sealed bytes.
constexpr std::size_t kLongestSecret = 64;

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The sealed bytes and their tag, or empty.
std::string Seal(const std::string& plain, const std::string& key, const std::string& nonce) {
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // GCM ciphertext is as long as its plain text, and the tag follows it: a 20-byte secret gives
    // 36 bytes, with the tag at offset 20. Open splits the text by the same layout.
    std::string sealed(plain.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    int written = 0;
    int last = 0;
    // The order is fixed: the tag exists only after EncryptFinal has run. The chain stops at the
    // first failed call, and the smart pointer frees the context on every way out.
    if (!cipher ||
        EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) !=
            1 ||
        EVP_EncryptUpdate(cipher.get(), out, &written, Bytes(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.get(), out + written, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + plain.size()) !=
            1) {
        return {};
    }
    return sealed;
}

std::optional<std::string> Open(const std::string& sealed, const std::string& key,
                                const std::string& nonce) {
    // This must precede the subtraction below: with fewer than 16 bytes the unsigned length would
    // wrap round to a huge number.
    if (sealed.size() < kTagBytes || sealed.size() > kLongestSecret + kTagBytes) {
        return std::nullopt;
    }
    const std::size_t length = sealed.size() - kTagBytes;
    std::string tag = sealed.substr(length);
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plain(length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int last = 0;
    // The tag has to be set before DecryptFinal, which is the call that checks it. DecryptUpdate
    // has already written bytes to `plain` by then, and they must not be used unless the final
    // call succeeds.
    if (!cipher ||
        EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) !=
            1 ||
        EVP_DecryptUpdate(cipher.get(), out, &written, Bytes(sealed), static_cast<int>(length)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(cipher.get(), out + written, &last) != 1) {
        return std::nullopt;  // the tag does not hold: another password, or altered
    }
    return plain;
}

std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields(1);
    for (const char c : text) {
        if (c == '$') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

// A new salt and nonce for each call mean that sealing the same secret twice gives different
// texts, and that a key and nonce pair is not used again. The iteration count is written into the
// text because OpenSecret needs it to reach the same key.
std::string SealSecret(const std::string& secret, const std::string& password, int iterations) {
    const std::string salt = RandomBytes(kSaltBytes);
    const std::string nonce = RandomBytes(kNonceBytes);
    if (salt.size() != kSaltBytes || nonce.size() != kNonceBytes ||
        secret.size() > kLongestSecret) {
        return {};
    }
    const std::string key = DeriveKey(password, salt, iterations, kKeyBytes);
    // DeriveKey gives an empty key on failure or for a count below 1. Encryption must be skipped
    // then, since the cipher reads 32 key bytes from the pointer whatever the string's size.
    const std::string sealed = key.empty() ? std::string() : Seal(secret, key, nonce);
    if (sealed.empty()) {
        return {};
    }
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + HexOf(salt) + "$" +
           HexOf(nonce) + "$" + HexOf(sealed);
}

std::optional<std::string> OpenSecret(const std::string& sealed, const std::string& password) {
    const std::vector<std::string> fields = Fields(sealed);
    if (fields.size() != 5 || fields[0] != kScheme) {
        return std::nullopt;
    }
    int iterations = 0;
    const auto [end, error] =
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), iterations);
    std::string salt;
    std::string nonce;
    std::string bytes;
    // The nonce must be exactly 12 bytes because the cipher reads that many without knowing the
    // string's length. The iteration count is bounded before any key is derived, so a text with a
    // huge count costs no hashing.
    if (error != std::errc() || end != fields[1].data() + fields[1].size() || iterations < 1 ||
        iterations > 100000000 || !BytesOfHex(fields[2], salt) || !BytesOfHex(fields[3], nonce) ||
        nonce.size() != kNonceBytes || !BytesOfHex(fields[4], bytes)) {
        return std::nullopt;
    }
    const std::string key = DeriveKey(password, salt, iterations, kKeyBytes);
    if (key.empty()) {
        return std::nullopt;
    }
    return Open(bytes, key, nonce);
}
