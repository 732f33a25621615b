// The UTF-8 check of delta reads. Slices are up to half a mebibyte of mostly
// ASCII text with characters of every length mixed in, so on processors with
// AVX2 the check classifies 32 bytes at a time: each byte is judged together
// with the one, two and three bytes before it by three 16-entry lookups (the
// high and low nibble of the previous byte, the high nibble of this one), whose
// AND is non-zero exactly where a rule is broken (a missing or unexpected
// continuation, an overlong form, a surrogate, a code point above U+10FFFF). A
// byte-at-a-time check serves other processors.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "meeting_context/format.h"

namespace meeting_context {

namespace {

bool valid_utf8_scalar(const unsigned char* p, const unsigned char* const end) {
  const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char lead = *p;
    const auto left = end - p;
    if (lead < 0x80) {
      ++p;
      while (end - p >= 8) {  // the ASCII run that usually follows
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
        p += 8;
      }
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) return false;
      p += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) {
        return false;
      }
      if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

#if defined(__x86_64__)

// What a pair of bytes (previous, current) can break; each lookup below names
// the faults its nibble allows, so only a pair allowed by all three is a fault.
constexpr std::uint8_t too_short = 1 << 0;       // lead, then no continuation
constexpr std::uint8_t too_long = 1 << 1;        // ASCII, then a continuation
constexpr std::uint8_t overlong_3 = 1 << 2;      // E0 80..9F
constexpr std::uint8_t too_large = 1 << 3;       // F4 90..BF, F5.. 90..BF
constexpr std::uint8_t surrogate = 1 << 4;       // ED A0..BF
constexpr std::uint8_t overlong_2 = 1 << 5;      // C0 or C1, then a continuation
constexpr std::uint8_t too_large_1000 = 1 << 6;  // F5.. 80..8F
constexpr std::uint8_t overlong_4 = 1 << 6;      // F0 80..8F
constexpr std::uint8_t two_conts = 1 << 7;       // continuation, then continuation
constexpr std::uint8_t carry = too_short | too_long | two_conts;

#define BV_AVX2 __attribute__((target("avx2")))

BV_AVX2 inline __m256i table16(std::uint8_t t0, std::uint8_t t1, std::uint8_t t2, std::uint8_t t3,
                               std::uint8_t t4, std::uint8_t t5, std::uint8_t t6, std::uint8_t t7,
                               std::uint8_t t8, std::uint8_t t9, std::uint8_t t10, std::uint8_t t11,
                               std::uint8_t t12, std::uint8_t t13, std::uint8_t t14,
                               std::uint8_t t15) {
  const auto c = [](std::uint8_t v) { return static_cast<char>(v); };
  return _mm256_setr_epi8(c(t0), c(t1), c(t2), c(t3), c(t4), c(t5), c(t6), c(t7), c(t8), c(t9),
                          c(t10), c(t11), c(t12), c(t13), c(t14), c(t15), c(t0), c(t1), c(t2),
                          c(t3), c(t4), c(t5), c(t6), c(t7), c(t8), c(t9), c(t10), c(t11), c(t12),
                          c(t13), c(t14), c(t15));
}

BV_AVX2 inline __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

struct Tables {
  __m256i first_high, first_low, second_high;
};

BV_AVX2 inline Tables make_tables() {
  constexpr std::uint8_t large = carry | too_large | too_large_1000;
  return {
      table16(too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
              two_conts, two_conts, two_conts, two_conts, too_short | overlong_2, too_short,
              too_short | overlong_3 | surrogate,
              too_short | too_large | too_large_1000 | overlong_4),
      table16(carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry,
              carry | too_large, large, large, large, large, large, large, large, large,
              large | surrogate, large, large),
      table16(too_short, too_short, too_short, too_short, too_short, too_short, too_short,
              too_short,
              too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
              too_long | overlong_2 | two_conts | overlong_3 | too_large,
              too_long | overlong_2 | two_conts | surrogate | too_large,
              too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short,
              too_short, too_short),
  };
}

BV_AVX2 inline __m256i load(const unsigned char* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// The faults of the 32 bytes at `at`, judged with the three bytes before them.
BV_AVX2 inline __m256i block_faults(const Tables& tables, const unsigned char* at) {
  const __m256i block = load(at);
  const __m256i prev1 = load(at - 1);
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(tables.first_high, high_nibbles(prev1)),
          _mm256_shuffle_epi8(tables.first_low, _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(tables.second_high, high_nibbles(block)));
  // A third byte after E0..FF and a fourth after F0..FF must be continuations:
  // the pair check above flags them as two continuations in a row, which this
  // clears, and flags nothing where one is missing, which this sets.
  const __m256i third = _mm256_subs_epu8(load(at - 2), _mm256_set1_epi8(0x60));
  const __m256i fourth = _mm256_subs_epu8(load(at - 3), _mm256_set1_epi8(0x70));
  const __m256i needed =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(needed, pairs);
}

// At least 32 bytes.
BV_AVX2 bool valid_utf8_avx2(const unsigned char* p, std::size_t size) {
  const Tables tables = make_tables();
  // The first block with three zero bytes (ASCII) before it.
  unsigned char head[35] = {};
  std::memcpy(head + 3, p, 32);
  __m256i faults = block_faults(tables, head + 3);
  std::size_t i = 32;
  for (; i + 32 <= size; i += 32) faults = _mm256_or_si256(faults, block_faults(tables, p + i));
  // The rest (0 to 31 bytes) after its three bytes before, padded with ASCII
  // zeros: a character cut at the end is then followed, within this block, by a
  // byte that is not a continuation, which is a fault.
  unsigned char tail[35] = {};
  std::memcpy(tail, p + i - 3, size - i + 3);
  faults = _mm256_or_si256(faults, block_faults(tables, tail + 3));
  return _mm256_testz_si256(faults, faults) != 0;
}

#undef BV_AVX2

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  return supported;
}

#endif

}  // namespace

bool valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(__x86_64__)
  if (bytes.size() >= 64 && has_avx2()) return valid_utf8_avx2(p, bytes.size());
#endif
  return valid_utf8_scalar(p, p + bytes.size());
}

}  // namespace meeting_context
