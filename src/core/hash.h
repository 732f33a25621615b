// Small non-cryptographic hashes for labels in logs: a device identity or a route
// is written as its hash so the log never holds the identity itself. Pure
// functions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace core::hash {

// The 32-bit FNV-1a hash of `bytes` (offset basis 2166136261, prime 16777619).
std::uint32_t fnv1a_32(std::string_view bytes);

// fnv1a_32 as exactly 8 lower-case hexadecimal digits, leading zeros kept.
std::string fnv1a_32_hex(std::string_view bytes);

}  // namespace core::hash
