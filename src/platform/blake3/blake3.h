// BLAKE3 content hashes (default mode, no key, 32-byte digests), for the
// fingerprints of connected-folder files and the revision of a source snapshot.
// A Hasher is fed in pieces and belongs to one thread at a time; the one-shot
// function is pure. Never fails.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::blake3 {

using Digest = std::array<std::uint8_t, 32>;

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far; feeding may go on afterwards.
  Digest finalize() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 64 lower-case hexadecimal characters.
std::string to_hex(const Digest& digest);

// The hex digest of `bytes`.
std::string hex_digest(std::string_view bytes);

}  // namespace platform::blake3
