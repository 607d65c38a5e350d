#pragma once
// SHA-256 through OpenSSL's EVP interface: one object reused for many short
// messages (the chain hashes one record at a time), and whole files hashed
// in pieces (photos). No window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/io_outcome.h"

using Digest = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal, 64 characters.
std::string HexOf(std::span<const std::uint8_t> bytes);
// Reads 2 × size hexadecimal digits into `out`; false on anything else.
bool ParseHex(std::string_view text, std::span<std::uint8_t> out);

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Begin();
    void Add(const void* data, std::size_t size);
    Digest Finish();

    // The digest of `data` in one call.
    Digest Of(const void* data, std::size_t size);

  private:
    struct Impl;
    Impl* impl_;
};

// The digest of a plain file's bytes, read in pieces; anything but a plain
// file (a folder, a pipe, a device) is refused with EINVAL, a missing file
// with ENOENT.
IoOutcome HashFile(const std::string& path, Digest& digest);
