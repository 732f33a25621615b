#include <array>
#include <string>

#include "core/siphash.h"
#include "lumivar/key_check/key_check.h"

namespace lumivar::key_check {

std::uint64_t fingerprint(Provider provider, std::string_view key) {
  const auto number = static_cast<std::uint64_t>(provider);
  std::string bytes;
  bytes.reserve(8 + key.size() + 1);
  for (int shift = 0; shift < 64; shift += 8) {
    bytes.push_back(static_cast<char>((number >> shift) & 0xFF));
  }
  bytes.append(key);
  bytes.push_back(static_cast<char>(0xFF));
  return core::siphash::siphash13(0, 0, bytes);
}

}  // namespace lumivar::key_check
