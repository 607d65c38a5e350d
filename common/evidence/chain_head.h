#pragma once
// The signed head of a chain ("<data file>.head"): a few lines of text that
// name the data file, the number of records the chain covers, the last
// entry's hash, the key's fingerprint and the moment of signing, and the
// Ed25519 signature over every line before it:
//
//   station-evidence-head 1
//   file QERVO_2026.DAT
//   records 123
//   last <64 hex digits>
//   key <64 hex digits>
//   signed 2026-03-05T08:03:09Z
//   signature <128 hex digits>
//
// The same text goes to the central database with each batch. No window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/evidence/sha256.h"
#include "common/evidence/station_key.h"
#include "platform/io_outcome.h"

struct ChainHead {
    std::string file;  // the data file's name, without its folder
    std::int64_t records = 0;
    Digest last{};
    std::string keyFingerprint;
    std::string signedAt;  // UTC, ISO 8601
    Signature signature{};

    // The lines the signature covers.
    std::string SignedText() const;
    // SignedText and the signature line.
    std::string Text() const;
    bool SignedBy(const PublicKey& key) const;
};

inline constexpr std::size_t kMaxHeadBytes = 1024;

// Makes and signs the head of a chain of `records` entries ending in `last`.
ChainHead SignHead(const StationKey& key, std::string file, std::int64_t records,
                   const Digest& last, std::int64_t signedAtSeconds);

// Parses a head's text; nullopt with `why` when it is not one.
std::optional<ChainHead> ParseHead(std::string_view text, std::string& why);

// Writes the head beside its data file, whole or not at all.
IoOutcome WriteHead(const std::string& headPath, const ChainHead& head);

enum class HeadReadError { None, Missing, Unreadable, NotAHead };
// Reads a head file of at most kMaxHeadBytes.
std::optional<ChainHead> ReadHead(const std::string& headPath, HeadReadError& error,
                                  std::string& why);
