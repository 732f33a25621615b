#include "core/crypto.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/encoding.h"

namespace core::crypto {
namespace {

// OpenSSL reads from the pointer even for zero lengths in some paths; an empty
// span may carry a null pointer, so empty inputs point here instead.
constexpr std::uint8_t empty_input[1] = {0};

const std::uint8_t* data_or_empty(std::span<const std::uint8_t> bytes) {
  return bytes.empty() ? empty_input : bytes.data();
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The oldest queued OpenSSL error as text, emptying the thread's error queue so a
// later failure does not report this one.
std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A digest of the built-in provider only fails when the library itself is
// broken (no memory, provider missing); no caller could recover, so stop here
// rather than hand out a digest that is not one.
[[noreturn]] void digest_failed(const char* what) {
  std::fprintf(stderr, "[crypto] %s failed: %s\n", what, openssl_error().c_str());
  std::abort();
}

bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int digest_len = 0;
  if (EVP_Digest(data_or_empty(bytes), bytes.size(), digest.data(), &digest_len, EVP_sha256(),
                 nullptr) != 1 ||
      digest_len != digest.size()) {
    digest_failed("SHA-256");
  }
  return digest;
}

Sha256Digest sha256(std::string_view bytes) { return sha256(as_bytes(bytes)); }

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  return encoding::hex_encode(sha256(bytes));
}

std::string sha256_hex(std::string_view bytes) { return sha256_hex(as_bytes(bytes)); }

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  // HMAC replaces a key longer than the hash's block by its hash; doing that
  // here first keeps the length within the int the library takes.
  Sha256Digest hashed_key{};
  if (!fits_int(key.size())) {
    hashed_key = sha256(key);
    key = hashed_key;
  }
  Sha256Digest mac{};
  unsigned int mac_len = 0;
  if (HMAC(EVP_sha256(), data_or_empty(key), static_cast<int>(key.size()), data_or_empty(message),
           message.size(), mac.data(), &mac_len) == nullptr ||
      mac_len != mac.size()) {
    digest_failed("HMAC-SHA-256");
  }
  return mac;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_sha256(as_bytes(key), as_bytes(message));
}

Result<std::vector<std::uint8_t>> pbkdf2_hmac_sha512(std::span<const std::uint8_t> password,
                                                     std::span<const std::uint8_t> salt,
                                                     std::uint32_t iterations,
                                                     std::size_t key_bytes) {
  if (iterations == 0) return error("PBKDF2 needs at least one iteration");
  if (key_bytes == 0) return error("PBKDF2 needs a key length above zero");
  if (!fits_int(password.size()) || !fits_int(salt.size()) || !fits_int(key_bytes) ||
      iterations > static_cast<std::uint32_t>(INT_MAX)) {
    return error("PBKDF2 input too large");
  }
  std::vector<std::uint8_t> key(key_bytes);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(data_or_empty(password)),
                        static_cast<int>(password.size()), data_or_empty(salt),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                        static_cast<int>(key_bytes), key.data()) != 1) {
    return error(fmt::format("PBKDF2 failed: {}", openssl_error()));
  }
  return key;
}

Result<std::vector<std::uint8_t>> pbkdf2_hmac_sha512(std::string_view password,
                                                     std::span<const std::uint8_t> salt,
                                                     std::uint32_t iterations,
                                                     std::size_t key_bytes) {
  return pbkdf2_hmac_sha512(as_bytes(password), salt, iterations, key_bytes);
}

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  if (!fits_int(count)) return error("random bytes: request too large");
  std::vector<std::uint8_t> bytes(count);
  if (count == 0) return bytes;
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    return error(fmt::format("random bytes unavailable: {}", openssl_error()));
  }
  return bytes;
}

}  // namespace core::crypto
