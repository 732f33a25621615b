/*
 * Folds bytes one at a time into a 32-bit state; empty input yields the starting value, 811c9dc5
 * in hex.
 */
#include "core/hash.h"

#include <fmt/format.h>

namespace core::hash {

std::uint32_t fnv1a_32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    // Where char is signed, the cast keeps bytes above 127 from sign-extending into the upper 24
    // bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string fnv1a_32_hex(std::string_view bytes) { return fmt::format("{:08x}", fnv1a_32(bytes)); }

}  // namespace core::hash
