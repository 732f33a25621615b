// SipHash-1-3 (one compression round, three finalisation rounds) with a
// 128-bit key: a fast keyed hash for stable short names and token ids, not for
// secrets. With both keys zero it equals the hash that Python gives a bytes
// object when PYTHONHASHSEED=0 (read as an unsigned 64-bit number). Pure; any
// thread.
#pragma once
#include <cstdint>
#include <string_view>

namespace core::siphash {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// SipHash-1-3 with zero keys over `text`'s bytes followed by one byte 0xFF.
std::uint64_t hash_text(std::string_view text);

}  // namespace core::siphash
