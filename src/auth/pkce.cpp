#include "auth/pkce.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/result.h"
#include "logging/logging.h"

namespace auth::pkce {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The largest multiple of 62 that fits in a byte: bytes at or above it are
// drawn again, so every character keeps the same chance.
constexpr std::uint8_t accepted_below = 248;

}  // namespace

Pair generate() {
  std::string verifier;
  verifier.reserve(verifier_length);
  while (verifier.size() < verifier_length) {
    Result<std::vector<std::uint8_t>> bytes = core::crypto::random_bytes(verifier_length);
    if (!bytes.has_value()) {
      logging::write("[auth::pkce] secure random generator failed: {}", bytes.error());
      std::abort();
    }
    for (const std::uint8_t byte : *bytes) {
      if (byte >= accepted_below) continue;
      verifier.push_back(alphabet[byte % alphabet.size()]);
      if (verifier.size() == verifier_length) break;
    }
  }
  return from_verifier(std::move(verifier));
}

Pair from_verifier(std::string verifier) {
  const core::crypto::Sha256Digest digest = core::crypto::sha256(verifier);
  std::string challenge = core::encoding::base64url_encode(digest);
  return Pair{std::move(verifier), std::move(challenge)};
}

}  // namespace auth::pkce
