/*
 * Turns a clock time into a counter, the counter and a raw secret into a short code, and the same
 * secret into a link an authenticator app can import. TotpStep feeds TotpCode, while OtpauthUri
 * sends the secret through Base32 and the names through PercentEncoded. No state is kept between
 * calls, so equal arguments give equal results.
 */
#include "site/page_accounts/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

std::int64_t TotpStep(std::int64_t unixSeconds) {
    // Floor, not truncation, so a time before 1970 has its own step.
    std::int64_t step = unixSeconds / kTotpStepSeconds;
    // Division in C++ rounds toward zero: -1 / 30 is 0 with remainder -1, so the decrement makes
    // it step -1. For -30 the remainder is 0 and -1 stands.
    if (unixSeconds % kTotpStepSeconds < 0) {
        --step;
    }
    return step;
}

std::string TotpCode(const std::string& secret, std::int64_t step) {
    unsigned char counter[8];
    auto value = static_cast<std::uint64_t>(step);
    // HOTP hashes the counter with its highest byte first, whatever the machine's byte order. Step
    // 1 becomes seven zero bytes and a 1.
    for (int at = 7; at >= 0; --at) {
        counter[at] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter, sizeof counter,
             mac, &macLength) == nullptr ||
        macLength < 20) {
        // An empty string tells the caller that no code could be made.
        return {};
    }
    // Dynamic truncation: four bytes at the offset the last nibble names.
    const unsigned offset = mac[macLength - 1] & 0x0f;
    // The offset is at most 15, so the last byte read is index 18 of at least 20. Masking the top
    // bit leaves a 31-bit number.
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(binary % 1000000u));
    return digits;
}

std::string Base32(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            // Takes the highest five unread bits; at most four are left over for the next byte.
            text += kAlphabet[(buffer >> (bits - 5)) & 0x1f];
            bits -= 5;
        }
    }
    if (bits > 0) {
        // The last bits are filled up with zeros on the right: the byte 0xFF gives 11111 and 111,
        // the latter becoming 11100, so the text is "74".
        text += kAlphabet[(buffer << (5 - bits)) & 0x1f];
    }
    return text;
}

namespace {

std::string PercentEncoded(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Unsigned, because a negative char shifted right would index before the digits.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0f];
        }
    }
    return encoded;
}

}  // namespace

std::string OtpauthUri(const std::string& issuer, const std::string& account,
                       const std::string& secret) {
    return "otpauth://totp/" + PercentEncoded(issuer) + ":" + PercentEncoded(account) +
           "?secret=" + Base32(secret) + "&issuer=" + PercentEncoded(issuer) +
           "&algorithm=SHA1&digits=6&period=" + std::to_string(kTotpStepSeconds);
}

bool LooksLikeTotpCode(const std::string& code) {
    return code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos;
}
