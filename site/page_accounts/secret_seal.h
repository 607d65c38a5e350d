#pragma once
// A one-time-password secret sealed with a key only its owner's password
// gives: AES-256-GCM (OpenSSL) under a 32-byte key of PBKDF2-HMAC-SHA256 with
// a salt of its own, written
// "aes-256-gcm$<iterations>$<salt hex>$<nonce hex>$<sealed and tag hex>".
// A copy of the database thus holds no secret in the clear, and no key to one.
#include <optional>
#include <string>

// `secret` sealed under `password`; empty when no random salt could be had.
std::string SealSecret(const std::string& secret, const std::string& password, int iterations);

// The secret of `sealed`; none for a wrong password or a text not of the form.
std::optional<std::string> OpenSecret(const std::string& sealed, const std::string& password);
