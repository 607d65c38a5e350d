#pragma once
// Random bytes from the kernel (getrandom), for salts and session tokens.
#include <string>

// `count` random bytes; empty when the kernel gave none (never a weaker source).
std::string RandomBytes(std::size_t count);

// Lower-case hexadecimal of `bytes`.
std::string HexOf(const std::string& bytes);
