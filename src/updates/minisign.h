// Minisign signatures (Ed25519), as the update feed signs its archives: the
// public key file ("untrusted comment: ..." and one base64 key line) and the
// signature file (an untrusted comment, the signature line, "trusted comment:
// ..." and the global signature over signature and trusted comment). Both the
// prehashed form ("ED": the signature covers the BLAKE2b-512 hash of the data)
// and the legacy form ("Ed": the data itself) are verified, and so is the
// trusted comment, as minisign itself does.
//
//   Status ok = updates::minisign::verify_encoded(archive, key_base64, signature_base64);
//   // "bad base64: ...", "bad utf-8: ...", "bad public key: ...",
//   // "bad signature: ..." or "signature check failed: ..."
//
// Pure computation on memory (libsodium): any thread; verifying hashes the
// whole data, so call it from a worker for large archives. Never throws.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace updates::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm : std::uint8_t {
  legacy,     // "Ed": the signature covers the data
  prehashed,  // "ED": it covers the data's BLAKE2b-512 hash
};

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file, or of its key line alone.
Result<PublicKey> read_public_key(std::string_view text);
// The text of a signature file.
Result<Signature> read_signature(std::string_view text);

// Checks that `key` made `signature` over `data` and over its trusted comment.
Status verify(std::string_view data, const PublicKey& key, const Signature& signature);

// The whole check over the base64 texts of a key file and a signature file:
// each is trimmed, decoded from standard base64 and read as UTF-8 before it is
// parsed. Errors: "bad base64: {}", "bad utf-8: {}", "bad public key: {}",
// "bad signature: {}", "signature check failed: {}".
Status verify_encoded(std::string_view data, std::string_view public_key_text,
                      std::string_view signature_text);
// verify_encoded, answering the verified signature's trusted comment.
Result<std::string> verified_comment(std::string_view data, std::string_view public_key_text,
                                     std::string_view signature_text);

// A key id as minisign prints it: upper-case hex without leading zeros.
std::string key_id_text(const KeyId& id);

}  // namespace updates::minisign
