/*
 * Converts bytes to base64, base64url and hex text and back, using constant alphabets and reverse
 * tables built from them at compile time. Both base64 forms go through one encoder and one
 * decoder, told apart by the alphabet or table and the padding rule. The decoder settles length
 * and padding first, so that the output can be sized exactly, then decodes whole groups, then the
 * short last group. On x86-64 with AVX2, standard base64 has its leading blocks decoded by vector
 * code, and the scalar loop takes over wherever that stops and reports any bad symbol.
 */
#include "core/encoding.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace core::encoding {
namespace {

// A symbol's position is its 6-bit value, so the order must not change; the URL alphabet differs
// only at 62 and 63.
constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view hex_digits = "0123456789abcdef";

// Marks a byte that is not a symbol of the alphabet in the reverse tables.
constexpr std::uint8_t not_a_symbol = 0xFF;

// The table has an entry for every byte value, so an unsigned char can index it without a range
// check. Callers must convert from char first, since a negative char would index out of bounds.
constexpr std::array<std::uint8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(not_a_symbol);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

// The address of this table also matters: decode_base64 compares against it to decide whether the
// vector path applies, so a copy would silently lose that path.
constexpr std::array<std::uint8_t, 256> standard_reverse = reverse_table(standard_alphabet);
constexpr std::array<std::uint8_t, 256> url_reverse = reverse_table(url_alphabet);

// Starts from the lower-case digits and adds 'A' to 'F' with the same values 10 to 15, so either
// case decodes.
constexpr std::array<std::uint8_t, 256> hex_reverse = [] {
  std::array<std::uint8_t, 256> table = reverse_table(hex_digits);
  for (std::size_t i = 10; i < 16; ++i) {
    table[static_cast<unsigned char>("ABCDEF"[i - 10])] = static_cast<std::uint8_t>(i);
  }
  return table;
}();

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Names a byte for an error: printable ASCII as itself, anything else in hex,
// so that binary garbage never lands raw in an error text.
std::string describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("character '{}'", c);
  return fmt::format("byte 0x{:02x}", byte);
}

std::string encode_base64(std::span<const std::uint8_t> in, std::string_view alphabet, bool pad) {
  const std::size_t full_groups = in.size() / 3;
  const std::size_t rest = in.size() % 3;
  // A partial group of one or two bytes needs two or three symbols, filled up to four when
  // padding. Four bytes thus give 8 characters padded and 6 unpadded.
  std::size_t out_size = full_groups * 4;
  if (rest != 0) out_size += pad ? 4 : rest + 1;

  std::string out(out_size, '\0');
  char* o = out.data();
  const std::uint8_t* p = in.data();
  for (std::size_t g = 0; g < full_groups; ++g, p += 3) {
    // Three bytes form 24 bits, cut into four 6-bit values from the top: "Man" is 0x4D616E, giving
    // 19, 22, 5, 46, or "TWFu".
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    *o++ = alphabet[(v >> 18) & 0x3F];
    *o++ = alphabet[(v >> 12) & 0x3F];
    *o++ = alphabet[(v >> 6) & 0x3F];
    *o++ = alphabet[v & 0x3F];
  }
  if (rest == 1) {
    // The 8 bits are followed by zeros to fill two symbols: "a" (0x61) gives 24 and 16, or "YQ".
    // The decoder insists on those zero bits.
    const std::uint32_t v = std::uint32_t{p[0]} << 16;
    *o++ = alphabet[(v >> 18) & 0x3F];
    *o++ = alphabet[(v >> 12) & 0x3F];
    if (pad) {
      *o++ = '=';
      *o++ = '=';
    }
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8);
    *o++ = alphabet[(v >> 18) & 0x3F];
    *o++ = alphabet[(v >> 12) & 0x3F];
    *o++ = alphabet[(v >> 6) & 0x3F];
    if (pad) *o++ = '=';
  }
  return out;
}

// `required` demands a length that is a multiple of 4; `optional` also takes text with the padding
// left off, but not with part of it.
enum class Padding { required, optional };

#if defined(__x86_64__)
// Decodes whole 32-symbol blocks of the standard alphabet with AVX2, 24 bytes
// each, from `p` into `o` while at least 32 symbols remain before `end`. Stops
// before a block holding anything but a symbol, so the scalar loop reports it.
// Answers the number of symbols decoded.
__attribute__((target("avx2"))) std::size_t decode_standard_blocks_avx2(const unsigned char* p,
                                                                        std::size_t end,
                                                                        std::uint8_t* o) {
  // Per high nibble: what turns a symbol's byte into its value ('/' apart).
  const __m256i shift_of =
      _mm256_setr_epi8(0, 0, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  // Per low nibble: the high nibbles that make a symbol with it, as bits.
  const __m256i valid_high = _mm256_setr_epi8(
      char(0xa8), char(0xf8), char(0xf8), char(0xf8), char(0xf8), char(0xf8), char(0xf8),
      char(0xf8), char(0xf8), char(0xf8), char(0xf0), 0x54, 0x50, 0x50, 0x50, 0x54, char(0xa8),
      char(0xf8), char(0xf8), char(0xf8), char(0xf8), char(0xf8), char(0xf8), char(0xf8),
      char(0xf8), char(0xf8), char(0xf0), 0x54, 0x50, 0x50, 0x50, 0x54);
  // Per high nibble: its bit in valid_high (none for bytes from 0x80).
  const __m256i high_bit = _mm256_setr_epi8(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, char(0x80), 0,
                                            0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20,
                                            0x40, char(0x80), 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  // '/' (47) shares its high nibble with '+' (43) but needs 16 added to reach 63, where '+' needs
  // 19 to reach 62, so it gets a shift of its own.
  const __m256i slash_shift = _mm256_set1_epi8(16);
  // Four 6-bit values (first in the low byte) become one 24-bit group, and the
  // groups' bytes are put in output order, twelve per 128-bit lane.
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  // The byte shuffle leaves the last 32-bit word of both lanes zero; moving words 3 and 7 to the
  // end makes the 24 useful bytes contiguous.
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::size_t i = 0;
  for (; i + 32 <= end; i += 32, o += 24) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    // The shift works on 32-bit words and drags in bits from neighbouring bytes; the mask removes
    // them.
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
    const __m256i low = _mm256_and_si256(in, nibble);
    const __m256i allowed = _mm256_shuffle_epi8(valid_high, low);
    const __m256i bit = _mm256_shuffle_epi8(high_bit, high);
    // A byte is a symbol when the bit for its high nibble is also set in the mask for its low
    // nibble. A zero result means no match, and that includes bytes from 0x80, which have no bit.
    const __m256i bad = _mm256_cmpeq_epi8(_mm256_and_si256(allowed, bit), _mm256_setzero_si256());
    // One bad byte gives up the whole block before anything is written for it, so `i` and `o`
    // still agree.
    if (_mm256_movemask_epi8(bad) != 0) break;
    const __m256i shift = _mm256_blendv_epi8(_mm256_shuffle_epi8(shift_of, high), slash_shift,
                                             _mm256_cmpeq_epi8(in, slash));
    const __m256i values = _mm256_add_epi8(in, shift);
    // For 19, 22, 5, 46 the first step gives 19 * 64 + 22 = 1238 and 5 * 64 + 46 = 366, the second
    // 1238 * 4096 + 366 = 0x4D616E.
    const __m256i groups = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    // The store writes 32 bytes but only 24 belong to the output. Going through `block` keeps the
    // last one from writing past the end of the caller's vector.
    alignas(32) std::uint8_t block[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(block), packed);
    std::memcpy(o, block, 24);
  }
  return i;
}

// Must be asked before calling the AVX2 function, whose instructions would fault on a processor
// without them. The answer is found once and kept.
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") != 0;
  return yes;
}
#endif

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                const std::array<std::uint8_t, 256>& reverse,
                                                Padding padding, std::string_view name) {
  const std::size_t n = text.size();
  if (padding == Padding::required && n % 4 != 0) {
    return error(fmt::format("invalid {}: length {} is not a multiple of 4", name, n));
  }
  std::size_t pad = 0;
  while (pad < n && text[n - 1 - pad] == '=') ++pad;
  // The offset points at the first '=' of the trailing run.
  if (pad > 2) {
    return error(fmt::format("invalid {}: unexpected character '=' at offset {}", name, n - pad));
  }
  // Reached only with optional padding, since the length check above has already refused such text
  // otherwise: "YQ=" has length 3 and one '='.
  if (pad > 0 && n % 4 != 0) {
    return error(fmt::format("invalid {}: incomplete padding at offset {}", name, n - pad));
  }
  const std::size_t symbols = n - pad;
  const std::size_t rest = symbols % 4;
  // A lone symbol carries 6 bits, too few for a byte. Complete padding cannot lead here, so this
  // catches unpadded text such as "YWJjZ", at offset 4.
  if (rest == 1) {
    return error(fmt::format("invalid {}: truncated final group at offset {}", name, symbols - 1));
  }

  // The size is exact, and the writes below rely on it: 7 symbols give 1 * 3 + 2 = 5 bytes. Empty
  // text gives an empty vector.
  std::vector<std::uint8_t> out(symbols / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  std::uint8_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());

  // Returns the 6-bit value of the symbol at `i`, or not_a_symbol.
  const auto value = [&](std::size_t i) { return reverse[p[i]]; };
  // Finds the first bad symbol in a range, answering the end of the range when there is none.
  const auto bad_symbol = [&](std::size_t from, std::size_t count) -> std::size_t {
    for (std::size_t i = from; i < from + count; ++i) {
      if (value(i) == not_a_symbol) return i;
    }
    return from + count;
  };

  const std::size_t full_end = symbols - rest;
  std::size_t start = 0;
#if defined(__x86_64__)
  // The vector code knows only the standard alphabet, hence the test on which table was passed. It
  // returns a multiple of 32, so the scalar loop resumes on a group boundary.
  if (&reverse == &standard_reverse && has_avx2()) {
    start = decode_standard_blocks_avx2(p, full_end, o);
    o += start / 4 * 3;
  }
#endif
  for (std::size_t i = start; i < full_end; i += 4) {
    const std::uint8_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    // Symbols are below 64; only not_a_symbol sets the top two bits.
    if (((a | b | c | d) & 0xC0) != 0) {
      // An '=' before the trailing run also lands here, as it is in neither alphabet.
      const std::size_t at = bad_symbol(i, 4);
      return error(
          fmt::format("invalid {}: unexpected {} at offset {}", name, describe(text[at]), at));
    }
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                            (std::uint32_t{c} << 6) | std::uint32_t{d};
    *o++ = static_cast<std::uint8_t>(v >> 16);
    *o++ = static_cast<std::uint8_t>(v >> 8);
    *o++ = static_cast<std::uint8_t>(v);
  }
  if (rest != 0) {
    const std::size_t at = bad_symbol(full_end, rest);
    if (at != symbols) {
      return error(
          fmt::format("invalid {}: unexpected {} at offset {}", name, describe(text[at]), at));
    }
    const std::uint8_t a = value(full_end), b = value(full_end + 1);
    const std::uint8_t c = rest == 3 ? value(full_end + 2) : 0;
    // Two symbols carry 12 bits for one byte, three carry 18 bits for two: the
    // leftover low bits of the last symbol must be zero.
    const bool stray_bits = rest == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0;
    // "YR" would decode to the same byte as "YQ", but 'R' is 17 and leaves a low bit set, so it is
    // refused.
    if (stray_bits) {
      return error(fmt::format("invalid {}: non-zero unused bits at offset {}", name, symbols - 1));
    }
    const std::uint32_t v =
        (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (rest == 3) *o++ = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode_base64(bytes, standard_alphabet, true);
}

std::string base64_encode(std::string_view bytes) { return base64_encode(as_bytes(bytes)); }

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  return decode_base64(text, standard_reverse, Padding::required, "base64");
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode_base64(bytes, url_alphabet, false);
}

std::string base64url_encode(std::string_view bytes) { return base64url_encode(as_bytes(bytes)); }

Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  return decode_base64(text, url_reverse, Padding::optional, "base64url");
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  char* o = out.data();
  for (const std::uint8_t b : bytes) {
    *o++ = hex_digits[b >> 4];
    *o++ = hex_digits[b & 0x0F];
  }
  return out;
}

std::string hex_encode(std::string_view bytes) { return hex_encode(as_bytes(bytes)); }

// Works pair by pair and stops at the first bad digit, checking the high one first: "4g" fails at
// offset 1. Empty text gives an empty vector.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) {
    return error(fmt::format("invalid hex: odd length {}", text.size()));
  }
  std::vector<std::uint8_t> out(text.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t hi = hex_reverse[p[2 * i]];
    const std::uint8_t lo = hex_reverse[p[2 * i + 1]];
    if (hi == not_a_symbol || lo == not_a_symbol) {
      const std::size_t at = hi == not_a_symbol ? 2 * i : 2 * i + 1;
      return error(fmt::format("invalid hex: unexpected {} at offset {}", describe(text[at]), at));
    }
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return out;
}

}  // namespace core::encoding
