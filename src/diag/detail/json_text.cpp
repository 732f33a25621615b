/*
 * Formats durations as decimal seconds using integer arithmetic: 1,499,500 ns rounds to 1500
 * microseconds and prints as "0.001500".
 */
#include "diag/detail/json_text.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

namespace diag::detail {
std::string fixed_seconds(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) return "0.000000";
  const std::int64_t micros = (duration.count() + 500) / 1000;
  return fmt::format("{}.{:06}", micros / 1'000'000, micros % 1'000'000);
}

}  // namespace diag::detail
