/*
 * Parses minisign key and signature texts and checks them against data with libsodium.
 * verified_comment() runs the whole path: each text is base64-decoded, split into lines and read
 * into fixed-size arrays, then verify() checks two signatures, one over the data or its hash and
 * one over the first signature plus the trusted comment. Failures travel up as Result errors, with
 * a prefix naming the stage that failed.
 */
#include "updates/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "core/encoding.h"
#include "core/utf8.h"
#include "updates/detail/trim.h"

namespace updates::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
    // line end adds no empty line, while an empty line in the middle is kept.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A base64 line of exactly `size` bytes.
Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size,
                                              std::string_view what) {
  Result<std::vector<std::uint8_t>> bytes =
      core::encoding::base64_decode(core::utf8::trim_ascii_white_space(line));
  if (!bytes.has_value())
    return error(fmt::format("the {} is not base64: {}", what, bytes.error()));
  // read_public_key() and read_signature() go on to read at fixed offsets, which this exact size
  // keeps within the bytes.
  if (bytes->size() != size) {
    return error(fmt::format("the {} holds {} bytes, not {}", what, bytes->size(), size));
  }
  return bytes;
}

// The caller must have checked that N bytes can be read at `from`; N comes from the array's type.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
  std::copy(from, from + N, out.begin());
}

bool sodium_ready() {
  // sodium_init() answers 0 the first time, 1 when already started and -1 on failure. The static
  // runs it once, so a failure stays for the life of the process.
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

bool ed25519_verifies(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message,
                      std::size_t size, const std::array<std::uint8_t, 32>& key) {
  return ::crypto_sign_verify_detached(signature.data(), message, size, key.data()) == 0;
}

// Trimmed, base64-decoded and checked as UTF-8: the text of a key or signature file.
Result<std::string> decode_text(std::string_view encoded) {
  Result<std::vector<std::uint8_t>> bytes =
      core::encoding::base64_decode(updates::detail::trim_any(encoded));
  if (!bytes.has_value()) return error("bad base64: " + bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (const std::optional<std::size_t> at = core::utf8::first_invalid(text)) {
    return error(fmt::format("bad utf-8: invalid UTF-8 sequence at byte {}", *at));
  }
  return text;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  // minisign reads the id as a little-endian number and prints it in hex
  // without leading zeros.
  std::uint64_t number = 0;
  // Goes from the last byte to the first: an id of 01 02 and six zero bytes becomes 0x0201,
  // printed as "201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) number = (number << 8) | *byte;
  return fmt::format("{:X}", number);
}

Result<PublicKey> read_public_key(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  std::size_t at = 0;
  // The comment line is optional here, so a bare key line is read too; read_signature() insists on
  // it.
  if (!lines.empty() && lines[0].starts_with(untrusted_prefix)) at = 1;
  if (at >= lines.size() || lines[at].empty()) return error("no key line");
  // 42 bytes: 2 of algorithm, 8 of key id from offset 2, 32 of key from offset 10.
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> bytes,
                      decode_line(lines[at], 42, "key line"));
  // Keys say "Ed" for both signature forms; prehashing is marked in the signature alone.
  if (bytes[0] != 'E' || bytes[1] != 'd') return error("unsupported key algorithm");
  PublicKey key;
  copy_into(key.key_id, bytes.data() + 2);
  copy_into(key.key, bytes.data() + 10);
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty() || !lines[0].starts_with(untrusted_prefix)) {
    return error("the first line is not an untrusted comment");
  }
  if (lines.size() < 2 || lines[1].empty()) return error("no signature line");
  // 74 bytes: 2 of algorithm, 8 of key id, 64 of signature from offset 10.
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> bytes,
                      decode_line(lines[1], 74, "signature line"));
  Signature signature;
  // The two forms differ only in the case of the second letter, which decides what verify() hands
  // to Ed25519.
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    signature.algorithm = Algorithm::legacy;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.algorithm = Algorithm::prehashed;
  } else {
    return error("unsupported signature algorithm");
  }
  copy_into(signature.key_id, bytes.data() + 2);
  copy_into(signature.signature, bytes.data() + 10);
  if (lines.size() < 3 || !lines[2].starts_with(trusted_prefix)) {
    return error("no trusted comment line");
  }
  // Kept untrimmed, since the global signature covers these exact bytes: a blank lost at the end
  // would make verify() fail.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  if (lines.size() < 4 || lines[3].empty()) return error("no global signature line");
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> global,
                      decode_line(lines[3], 64, "global signature line"));
  copy_into(signature.global_signature, global.data());
  return signature;
}

Status verify(std::string_view data, const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return error("the signature library cannot start");
  // The ids are compared before any hashing so that a wrong key gets an error naming both. A match
  // proves nothing by itself; the signature checks below decide.
  if (signature.key_id != key.key_id) {
    return error(fmt::format("the signature was made with key {}, not with the trusted key {}",
                             key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  bool verified = false;
  if (signature.algorithm == Algorithm::prehashed) {
    // 64 bytes of unkeyed BLAKE2b (null key, length 0); the signature covers this hash, not the
    // data.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    ::crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    verified = ed25519_verifies(signature.signature, hash.data(), hash.size(), key.key);
  } else {
    verified = ed25519_verifies(signature.signature, bytes, data.size(), key.key);
  }
  if (!verified) return error("the signature does not match the data");

  // The global signature covers the 64 signature bytes followed directly by the comment's text, so
  // a comment of 10 bytes gives 74 to check. This ties the comment to this one signature.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_verifies(signature.global_signature, signed_comment.data(), signed_comment.size(),
                        key.key)) {
    return error("the trusted comment's signature does not match");
  }
  return {};
}

Status verify_encoded(std::string_view data, std::string_view public_key_text,
                      std::string_view signature_text) {
  BV_TRY(verified_comment(data, public_key_text, signature_text));
  return {};
}

Result<std::string> verified_comment(std::string_view data, std::string_view public_key_text,
                                     std::string_view signature_text) {
  BV_ASSIGN_OR_RETURN(const std::string key_file, decode_text(public_key_text));
  Result<PublicKey> key = read_public_key(key_file);
  if (!key.has_value()) return error("bad public key: " + key.error());
  BV_ASSIGN_OR_RETURN(const std::string signature_file, decode_text(signature_text));
  Result<Signature> signature = read_signature(signature_file);
  if (!signature.has_value()) return error("bad signature: " + signature.error());
  // The comment is handed out only past this check; verify_encoded() drops it and keeps the
  // status.
  if (Status checked = verify(data, *key, *signature); !checked.has_value()) {
    return error("signature check failed: " + checked.error());
  }
  return std::move(signature->trusted_comment);
}

}  // namespace updates::minisign
