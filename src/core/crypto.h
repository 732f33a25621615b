// Hashes, message authentication, password-based key derivation and random
// bytes, from OpenSSL's libcrypto (whose headers stay in crypto.cpp). Every call
// is thread-safe and works on memory only; pbkdf2_hmac_sha512 runs for as long
// as its iteration count asks (hundreds of milliseconds at 256000), so call it
// from a worker, never the main loop. The digests cannot fail short of the
// library being unusable, which ends the process; key derivation and random
// bytes report failures as error values.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace core::crypto {

inline constexpr std::size_t sha256_bytes = 32;
using Sha256Digest = std::array<std::uint8_t, sha256_bytes>;

// SHA-256 of `bytes`.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// HMAC-SHA-256 of `message` under `key` (any key length, empty included).
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// PBKDF2 with HMAC-SHA-512: `key_bytes` bytes derived from `password` and `salt`
// over `iterations` rounds. Zero iterations or a zero-length key is an error, as
// is any failure the library reports.
Result<std::vector<std::uint8_t>> pbkdf2_hmac_sha512(std::span<const std::uint8_t> password,
                                                     std::span<const std::uint8_t> salt,
                                                     std::uint32_t iterations,
                                                     std::size_t key_bytes);
Result<std::vector<std::uint8_t>> pbkdf2_hmac_sha512(std::string_view password,
                                                     std::span<const std::uint8_t> salt,
                                                     std::uint32_t iterations,
                                                     std::size_t key_bytes);

// `count` bytes from the operating system's cryptographically secure generator
// (through OpenSSL's DRBG). Fails when the generator cannot be seeded.
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);

}  // namespace core::crypto
