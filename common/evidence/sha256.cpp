/*
 * Wraps an OpenSSL digest context so one object can hash message after message, and converts
 * digests to and from hexadecimal. A message runs Begin, any number of Add calls, then Finish; Of
 * does all three and so discards a message still in progress. HashFile streams a file through the
 * same three calls and fills its output only on success.
 */
#include "common/evidence/sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/safe_file.h"

struct Sha256::Impl {
    EVP_MD* md = nullptr;  // fetched once: a fetch per message costs more than the hash
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(new Impl) {
    impl_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    impl_->ctx = EVP_MD_CTX_new();
    // The destructor does not run when a constructor throws, so whatever was obtained is freed
    // here; both free functions accept null.
    if (impl_->md == nullptr || impl_->ctx == nullptr) {
        EVP_MD_free(impl_->md);
        EVP_MD_CTX_free(impl_->ctx);
        delete impl_;
        throw std::runtime_error("SHA-256 is not available from OpenSSL");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(impl_->ctx);
    EVP_MD_free(impl_->md);
    delete impl_;
}

void Sha256::Begin() {
    EVP_DigestInit_ex2(impl_->ctx, impl_->md, nullptr);
}

void Sha256::Add(const void* data, std::size_t size) {
    EVP_DigestUpdate(impl_->ctx, data, size);
}

Digest Sha256::Finish() {
    Digest digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(impl_->ctx, digest.data(), &size);
    return digest;
}

Digest Sha256::Of(const void* data, std::size_t size) {
    Begin();
    Add(data, size);
    return Finish();
}

// The high half of each byte comes first: 0xAF gives "af".
std::string HexOf(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// The length must match exactly, so an odd digit count fails. "3f" gives 3 * 16 + 15 = 63. Bytes
// before a bad digit have already been stored when this returns false.
bool ParseHex(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != out.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

IoOutcome HashFile(const std::string& path, Digest& digest) {
    PlainFileRead opened;
    const int fd = OpenPlainFile(path, opened);
    if (fd < 0) {
        return IoOutcome::Failed(opened.error == PlainFileError::NotAFile ? EINVAL
                                                                          : opened.errorNumber);
    }
    Sha256 sha;
    sha.Begin();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Built before close, which may change errno itself.
            const IoOutcome failed = IoOutcome::FailedNow();
            close(fd);
            return failed;
        }
        if (n == 0) {
            break;
        }
        sha.Add(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    digest = sha.Finish();
    return IoOutcome::Done();
}
