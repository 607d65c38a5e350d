/*
 * Makes, loads, stores and uses Ed25519 keys through OpenSSL. LoadOrCreate either generates a key
 * and links its file into place or parses the file already there; both ways end in a StationKey
 * that owns the OpenSSL key and carries a copy of the raw public half. Sign works from the owned
 * key, while PublicKey holds only 32 bytes and rebuilds an OpenSSL key for each Verify or Pem
 * call. File problems are reported through KeyOutcome, with the path and a cause.
 */
#include "common/evidence/station_key.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/evidence/sha256.h"
#include "platform/safe_file.h"

// Keeps OpenSSL's types out of the header. StationKey owns both this wrapper and the key inside
// it.
struct StationKey::Pkey {
    EVP_PKEY* pkey = nullptr;
};

namespace {

constexpr std::size_t kMaxKeyFileBytes = 16 * 1024;

// The type is checked first, so another kind of key that parsed well is still refused. OpenSSL
// takes the buffer's size in `size` and returns the length written there, which must again be 32.
// The result is a copy, so callers may free the key straight afterwards.
std::optional<std::array<std::uint8_t, 32>> RawPublicOf(EVP_PKEY* pkey) {
    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    if (EVP_PKEY_get_id(pkey) != EVP_PKEY_ED25519 ||
        EVP_PKEY_get_raw_public_key(pkey, raw.data(), &size) != 1 || size != raw.size()) {
        return std::nullopt;
    }
    return raw;
}

// Writes the key into a memory BIO and copies the text out before the BIO, which owns that memory,
// is freed. The private half is written without a passphrase, as no cipher is given. An empty
// string means failure.
std::string PemOf(EVP_PKEY* pkey, bool privateHalf) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        return {};
    }
    const int written =
        privateHalf ? PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr)
                    : PEM_write_bio_PUBKEY(bio, pkey);
    std::string pem;
    if (written == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return pem;
}

KeyOutcome Succeeded(const std::string& path) {
    KeyOutcome outcome;
    outcome.path = path;
    return outcome;
}

KeyOutcome Failed(KeyOutcome::Error error, const std::string& path, std::string cause) {
    KeyOutcome outcome;
    outcome.error = error;
    outcome.path = path;
    outcome.cause = std::move(cause);
    return outcome;
}

// A write may take only part of the bytes, so the loop goes on from `done`: if 100 of 119 bytes
// are taken, the next call offers the last 19. An interrupted call is repeated. A return of zero
// sets no errno, so it is reported as EIO rather than looping for ever.
IoOutcome WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? IoOutcome::FailedNow() : IoOutcome::Failed(EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return IoOutcome::Done();
}

// Writes the key under a temporary name made with mode 0600, flushes it and
// links it in place: the key file is either absent or whole, and a key that
// appeared meanwhile (another start) is never written over.
IoOutcome CreateKeyFile(const std::string& path, const std::string& pem) {
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    // A start that was killed may have left a file under this same process number, and O_EXCL
    // would then refuse to create ours.
    unlink(temporary.c_str());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return IoOutcome::FailedNow();
    }
    IoOutcome written = WriteAll(fd, pem);
    if (written.ok() && fsync(fd) != 0) {
        written = IoOutcome::FailedNow();
    }
    close(fd);
    // Unlike rename, link fails with EEXIST when the name is taken; LoadOrCreate relies on that
    // error to tell a lost race from a real failure.
    if (written.ok() && link(temporary.c_str(), path.c_str()) != 0) {
        written = IoOutcome::FailedNow();
    }
    // After a successful link the file lives on under its final name; after a failure this removes
    // the partial copy.
    unlink(temporary.c_str());
    return written;
}

// The BIO reads `pem` in place without copying it, so the text must stay alive until parsing ends.
// The caller owns the returned key; null means the text held no readable private key.
EVP_PKEY* ParsePrivate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return nullptr;
    }
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return pkey;
}

}  // namespace

std::optional<PublicKey> PublicKey::FromPem(std::string_view pem, std::string& why) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        why = "out of memory";
        return std::nullopt;
    }
    // This accepts any type of public key; RawPublicOf below narrows it to Ed25519, which is why
    // the two failures carry different reasons.
    EVP_PKEY* pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (pkey == nullptr) {
        why = "not a PEM public key";
        return std::nullopt;
    }
    const std::optional<std::array<std::uint8_t, 32>> raw = RawPublicOf(pkey);
    EVP_PKEY_free(pkey);
    if (!raw) {
        why = "not an Ed25519 key";
        return std::nullopt;
    }
    return PublicKey(*raw);
}

// `outcome` is set on every path, success included, so nothing from an earlier call remains in it.
// An unreadable file and a file that holds no usable key give different errors.
std::optional<PublicKey> PublicKey::Read(const std::string& path, KeyOutcome& outcome) {
    std::string pem;
    const PlainFileRead read = ReadPlainFile(path, kMaxKeyFileBytes, pem);
    if (!read.ok()) {
        outcome =
            Failed(KeyOutcome::Error::Unreadable, path, PlainFileCause(read, kMaxKeyFileBytes));
        return std::nullopt;
    }
    std::string why;
    std::optional<PublicKey> key = FromPem(pem, why);
    outcome = key ? KeyOutcome{} : Failed(KeyOutcome::Error::NotAKey, path, why);
    outcome.path = path;
    return key;
}

// The digest argument stays null because Ed25519 hashes the message itself and takes it whole, in
// one call. A failure to set up the key or the context also gives false, so true means that the
// signature was checked and matched.
bool PublicKey::Verify(std::string_view message, const Signature& signature) const {
    EVP_PKEY* pkey =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool valid = false;
    if (pkey != nullptr && ctx != nullptr &&
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1) {
        valid = EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                 reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size()) == 1;
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return valid;
}

// Hashes the raw key, not its PEM text, so differences in line breaks or layout of a PEM file do
// not change the fingerprint.
std::string PublicKey::Fingerprint() const {
    Sha256 sha;
    const Digest digest = sha.Of(raw_.data(), raw_.size());
    return HexOf(digest);
}

// The 64 digits become 16 groups with 15 spaces between them, 79 characters in all.
std::string PublicKey::ReadableFingerprint() const {
    const std::string hex = Fingerprint();
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i > 0) {
            text += ' ';
        }
        text += hex.substr(i, 4);
    }
    return text;
}

std::string PublicKey::Pem() const {
    EVP_PKEY* pkey =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size());
    if (pkey == nullptr) {
        return {};
    }
    std::string pem = PemOf(pkey, false);
    EVP_PKEY_free(pkey);
    return pem;
}

// Takes ownership of `key`, which must not be null: the destructor and Sign use it without a
// check.
StationKey::StationKey(Pkey* key, const PublicKey& publicKey) : key_(key), public_(publicKey) {}

StationKey::~StationKey() {
    EVP_PKEY_free(key_->pkey);
    delete key_;
}

// Returns null when OpenSSL cannot make the key. Until the StationKey exists nothing else owns
// `pkey`, so the early return has to free it.
std::unique_ptr<StationKey> StationKey::Generate() {
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (pkey == nullptr) {
        return nullptr;
    }
    const std::optional<std::array<std::uint8_t, 32>> raw = RawPublicOf(pkey);
    if (!raw) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return std::unique_ptr<StationKey>(new StationKey(new Pkey{pkey}, PublicKey(*raw)));
}

// Creates a key only when the path is certainly absent; any other lstat error falls through to the
// read, which reports it. A present but unreadable or malformed file is an error and is never
// replaced, since a new key would not match signatures made with the old one.
std::unique_ptr<StationKey> StationKey::LoadOrCreate(const std::string& path, KeyOutcome& outcome) {
    outcome = KeyOutcome{};
    outcome.path = path;
    struct stat info {};
    // lstat does not follow links, so a symbolic link with no target counts as present and no key
    // is made for it.
    if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        std::unique_ptr<StationKey> key = Generate();
        if (key == nullptr) {
            outcome = Failed(KeyOutcome::Error::CannotCreate, path, "no Ed25519 key from OpenSSL");
            return nullptr;
        }
        const IoOutcome created = CreateKeyFile(path, PemOf(key->key_->pkey, true));
        if (created.ok()) {
            outcome.created = true;
            return key;
        }
        if (created.errorNumber != EEXIST) {
            outcome = Failed(KeyOutcome::Error::CannotCreate, path, created.cause());
            return nullptr;
        }
        // Another start made it meanwhile: that one is read below.
    }
    std::string pem;
    const PlainFileRead read = ReadPlainFile(path, kMaxKeyFileBytes, pem);
    if (!read.ok()) {
        outcome =
            Failed(KeyOutcome::Error::Unreadable, path, PlainFileCause(read, kMaxKeyFileBytes));
        return nullptr;
    }
    // The mask picks the group and other bits: 0644 & 0077 leaves 0044, so the mode is narrowed,
    // while 0600 leaves nothing and the file is untouched.
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & 0077) != 0) {
        chmod(path.c_str(), 0600);  // a private key is the station account's alone
    }
    EVP_PKEY* pkey = ParsePrivate(pem);
    // The parsed key no longer needs the text, so this copy of the private key is wiped. Unlike a
    // plain memset, this call is not optimised away.
    OPENSSL_cleanse(pem.data(), pem.size());
    const std::optional<std::array<std::uint8_t, 32>> raw =
        pkey != nullptr ? RawPublicOf(pkey) : std::nullopt;
    if (!raw) {
        // `pkey` may be null here, when parsing failed, or a key of another type; the free
        // function accepts both.
        EVP_PKEY_free(pkey);
        outcome =
            Failed(KeyOutcome::Error::NotAKey, path, "not an Ed25519 private key in PEM form");
        return nullptr;
    }
    return std::unique_ptr<StationKey>(new StationKey(new Pkey{pkey}, PublicKey(*raw)));
}

// The signing side of PublicKey::Verify, likewise with a null digest and the whole message in one
// call. Ed25519 is deterministic: the same key and message give the same signature.
Signature StationKey::Sign(std::string_view message) const {
    Signature signature{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t size = signature.size();
    if (ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey) == 1) {
        EVP_DigestSign(ctx, signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
    }
    EVP_MD_CTX_free(ctx);
    return signature;
}

// Compares the file's text byte for byte with the PEM made now, so an unchanged key causes no
// write. A missing or unreadable file counts as different and goes on to the replacement.
KeyOutcome StationKey::ExportPublic(const std::string& path) const {
    const std::string pem = public_.Pem();
    std::string current;
    if (ReadPlainFile(path, kMaxKeyFileBytes, current).ok() && current == pem) {
        return Succeeded(path);
    }
    const FileChunk chunk[] = {{pem.data(), pem.size()}};
    const IoOutcome written = ReplaceFileContents(path, chunk, ReplaceMode::CreateOrReplace);
    if (!written.ok()) {
        return Failed(KeyOutcome::Error::CannotExport, path, written.cause());
    }
    // The public half is meant to be read by other accounts, unlike the private key file.
    chmod(path.c_str(), 0644);
    return Succeeded(path);
}
