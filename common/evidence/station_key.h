#pragma once
// The station's own Ed25519 key, which signs the heads of its chains. The
// private half is made at the first start and kept in one PEM file readable
// by the station's account only (mode 0600); the public half is what a site
// and the verifier hold. OpenSSL's EVP interface does the work. No window.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using Signature = std::array<std::uint8_t, 64>;

// The private key lies in the station's folder; the public half is published
// in its Data folder, so that every backup carries it with the chains.
inline constexpr char kStationKeyFileName[] = "station.key";
inline constexpr char kPublicKeyFileName[] = "station.pub";

struct KeyOutcome {
    enum class Error {
        None,
        Unreadable,    // the file is there but cannot be read (or is not a plain file)
        NotAKey,       // not an Ed25519 key in PEM form
        CannotCreate,  // a missing key could not be made
        CannotExport,  // the public half could not be written
    };
    Error error = Error::None;
    std::string path;
    std::string cause;
    bool created = false;  // the key was made by this call
    bool ok() const { return error == Error::None; }
};

class PublicKey {
  public:
    explicit PublicKey(const std::array<std::uint8_t, 32>& raw) : raw_(raw) {}
    // A PEM "PUBLIC KEY" holding an Ed25519 key; nullopt with `why` otherwise.
    static std::optional<PublicKey> FromPem(std::string_view pem, std::string& why);
    // Reads a PEM public key file of at most a few kilobytes.
    static std::optional<PublicKey> Read(const std::string& path, KeyOutcome& outcome);

    bool Verify(std::string_view message, const Signature& signature) const;
    // Hexadecimal SHA-256 of the 32 raw bytes: how people compare keys.
    std::string Fingerprint() const;
    // The fingerprint in groups of four, for a person to read aloud.
    std::string ReadableFingerprint() const;
    std::string Pem() const;
    const std::array<std::uint8_t, 32>& raw() const { return raw_; }
    bool operator==(const PublicKey& other) const { return raw_ == other.raw_; }

  private:
    std::array<std::uint8_t, 32> raw_;
};

class StationKey {
  public:
    ~StationKey();
    StationKey(const StationKey&) = delete;
    StationKey& operator=(const StationKey&) = delete;

    // Reads the private key at `path`, or makes one there (mode 0600) when
    // none exists. A key file others can read is narrowed to 0600 first.
    static std::unique_ptr<StationKey> LoadOrCreate(const std::string& path, KeyOutcome& outcome);
    // A fresh key kept in memory only (tests, benchmarks).
    static std::unique_ptr<StationKey> Generate();

    Signature Sign(std::string_view message) const;
    const PublicKey& publicKey() const { return public_; }
    // Writes the public half as PEM at `path` (replaced whole), unless the
    // file there holds it already.
    KeyOutcome ExportPublic(const std::string& path) const;

  private:
    struct Pkey;
    StationKey(Pkey* key, const PublicKey& publicKey);
    Pkey* key_;
    PublicKey public_;
};
