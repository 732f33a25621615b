// Built with -ffp-contract=off (see CMakeLists.txt): no fused multiply-adds,
// so the AVX2 and the portable paths round alike.
#include "speaker_diarization/detail/floored_log.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace speaker_diarization::detail {
namespace {

using Doubles = double __attribute__((vector_size(32)));
using Bits = std::int64_t __attribute__((vector_size(32)));

constexpr std::int64_t exponent_mask = 0x7ff;
constexpr std::int64_t mantissa_mask = 0x000f'ffff'ffff'ffff;
constexpr std::int64_t exponent_of_one = 0x3ff0'0000'0000'0000;
constexpr std::int64_t two_to_52_bits = 0x4330'0000'0000'0000;
constexpr double two_to_52 = 4503599627370496.0;
constexpr double sqrt2 = 1.41421356237309504880;
// ln 2 in two parts, the first with enough trailing zero bits that k × it is
// exact for every exponent k of a double.
constexpr double ln2_high = 6.93147180369123816490e-01;
constexpr double ln2_low = 1.90821492927058770002e-10;

// ln(x) for the four normal values at `in`, into `out`: with x = 2^k × m,
// m in [√½, √2), it is k ln 2 + 2 atanh(s) where s = (m − 1) / (m + 1),
// |s| < 0.172, the series of atanh taken to s^19 (what it leaves out is below
// 1e-16 of the result) and summed in Estrin's order, so the steps do not all
// wait on one another. Returns whether any of the four is NaN or infinite
// (its value then is not the logarithm). Values pass through memory: a 32-byte
// vector argument would change the calling convention between the two builds.
__attribute__((always_inline)) inline bool log_of_normal(const double* in, double* out) {
  Doubles x;
  std::memcpy(&x, in, sizeof x);
  Bits bits;
  std::memcpy(&bits, &x, sizeof bits);
  Bits exponent = (bits >> 52) & exponent_mask;
  const Bits special = exponent == exponent_mask;
  const Bits mantissa = (bits & mantissa_mask) | exponent_of_one;
  Doubles m;
  std::memcpy(&m, &mantissa, sizeof m);
  const Bits high = m > sqrt2;  // all ones where m is above √2
  m = high ? m * 0.5 : m;
  exponent -= high;  // one more where m was halved
  const Bits k_bits = exponent | two_to_52_bits;
  Doubles k;
  std::memcpy(&k, &k_bits, sizeof k);
  k = (k - two_to_52) - 1023.0;

  const Doubles s = (m - 1.0) / (m + 1.0);
  const Doubles z = s * s;
  const Doubles z2 = z * z;
  const Doubles z4 = z2 * z2;
  const Doubles z8 = z4 * z4;
  const Doubles p01 = (z * (1.0 / 5.0)) + 1.0 / 3.0;
  const Doubles p23 = (z * (1.0 / 9.0)) + 1.0 / 7.0;
  const Doubles p45 = (z * (1.0 / 13.0)) + 1.0 / 11.0;
  const Doubles p67 = (z * (1.0 / 17.0)) + 1.0 / 15.0;
  const Doubles p03 = p01 + z2 * p23;
  const Doubles p47 = p45 + z2 * p67;
  const Doubles p = (p03 + z4 * p47) + z8 * (1.0 / 19.0);
  const Doubles twice_s = s + s;
  const Doubles log_m = twice_s + twice_s * (z * p);
  const Doubles y = k * ln2_high + (log_m + k * ln2_low);
  std::memcpy(out, &y, sizeof y);
  return (special[0] | special[1] | special[2] | special[3]) != 0;
}

__attribute__((always_inline)) inline void floored_logs_body(const double* in, double* out,
                                                             std::size_t count, double floor) {
  constexpr std::size_t lanes = sizeof(Doubles) / sizeof(double);
  const Doubles floors = Doubles{} + floor;
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    Doubles x;
    std::memcpy(&x, in + i, sizeof x);
    x = x < floors ? floors : x;
    std::array<double, lanes> raised;
    std::memcpy(raised.data(), &x, sizeof x);
    if (log_of_normal(raised.data(), out + i)) {
      // NaN and infinity (the only values left that are not normal) take
      // the library's answer.
      for (std::size_t l = 0; l < lanes; ++l) {
        if (!std::isfinite(raised[l])) out[i + l] = std::log(raised[l]);
      }
    }
  }
  for (; i < count; ++i) {
    const double x = in[i] < floor ? floor : in[i];
    std::array<double, lanes> one{x, x, x, x};
    out[i] = log_of_normal(one.data(), one.data()) ? std::log(x) : one[0];
  }
}

__attribute__((target("avx2"))) void floored_logs_avx2(const double* in, double* out,
                                                       std::size_t count, double floor) {
  floored_logs_body(in, out, count, floor);
}

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  return supported;
}

}  // namespace

void floored_logs_portable(const double* in, double* out, std::size_t count, double floor) {
  floored_logs_body(in, out, count, floor);
}

void floored_logs(const double* in, double* out, std::size_t count, double floor) {
  if (has_avx2()) {
    floored_logs_avx2(in, out, count, floor);
  } else {
    floored_logs_portable(in, out, count, floor);
  }
}

}  // namespace speaker_diarization::detail
